#pragma once
// The text form of a child's exit status, as it appears in the shell's messages about the kernel.

#include <string>

namespace torvelin {

// `wait_status` is a status as waitpid(2) reports it. A normal exit gives "exit status: 3"; death by
// a signal gives "signal: 9 (SIGKILL)", with " (core dumped)" appended when a core image was written.
std::string exit_status_text(int wait_status);

}  // namespace torvelin
