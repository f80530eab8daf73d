#pragma once
// kernel.log, the file that receives the kernel's standard output. It lies in the config home, a
// directory anyone who can write there may fill with traps: a FIFO that would block the opener
// until a reader comes, or a symlink that would have the kernel append to a file elsewhere. What the
// kernel prints may be a secret (a server's access token), so the log is the user's alone.

#include "src/main/unique_fd.h"

#include <filesystem>

namespace torvelin {

// Opens `path` for appending (created 0600 when missing, never truncated) and returns the descriptor
// (close-on-exec, blocking) when it is a regular file; nothing otherwise, and nothing ever blocks on
// the way. A symlink in the last component is refused, not followed. A log that others may read is
// tightened to 0600; one that cannot be is still used, with a warning on standard error.
UniqueFd open_kernel_log(std::filesystem::path const& path);

} // namespace torvelin
