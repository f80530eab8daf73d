#pragma once
// Starting a child process that cannot outlive the shell.
//
// The child runs in a process group of its own, so that what it leaves behind can be ended with it,
// and a stop relay (stop_relay.h) watches it, so that even a shell killed outright (no clean-up of
// its own can run) still stops it, with one SIGINT. The child waits for the relay before it
// executes the program: a shell that dies before its relay exists leaves a child that ends at once
// instead of a program that nobody watches.
//
// Between fork and exec the child makes only async-signal-safe system calls: everything it needs is
// prepared beforehand. An error in the child (a bad directory, a program that cannot be executed)
// comes back to the parent through a close-on-exec pipe, so the caller sees it as its own.

#include "src/main/kernel/child_process.h"

#include <expected>
#include <string>
#include <sys/types.h>
#include <vector>

namespace torvelin {

struct SpawnOptions {
    std::string program;               // executed as it is: make it absolute when `directory` is set
    std::vector<std::string> argv;     // argv[0] included
    std::vector<std::string> envp;     // "NAME=value" entries, the whole environment
    std::string directory;             // the child's working directory
    int stdin_fd = -1;                 // becomes the child's standard input; -1 keeps the shell's
    int stdout_fd = -1;                // becomes the child's standard output
    int stderr_fd = -1;                // becomes the child's standard error
};

// Forks and executes. The child gets the three descriptors above as its standard streams (standard
// input from the shell when none is given) and no other descriptor; its signal mask is empty and
// SIGINT has its default disposition, whatever the shell's. Returns the child, whose pid is also its
// process group id, with its relay, or the error number of whatever failed on the way to the program.
std::expected<ChildProcess, int> spawn_process(SpawnOptions const& options);

} // namespace torvelin
