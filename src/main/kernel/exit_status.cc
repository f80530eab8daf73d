#include "src/main/kernel/exit_status.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace torvelin {

namespace {

// Linux's names of the classic signals, indexed by number; the real-time signals have none.
constexpr std::array<std::string_view, 32> SIGNAL_NAMES = {
    "",          "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGABRT",   "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM",   "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU",   "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO", "SIGPWR",  "SIGSYS",
};

std::string signal_text(int signal) {
    std::string text = std::to_string(signal);
    if (signal >= 1 && signal < static_cast<int>(SIGNAL_NAMES.size())) {
        text += " (";
        text += SIGNAL_NAMES[signal];
        text += ')';
    }
    return text;
}

}  // namespace

std::string exit_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        std::string text = "signal: " + signal_text(WTERMSIG(wait_status));
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    // Only reported to callers that ask waitpid for stops or continuations; the shell never does.
    if (WIFSTOPPED(wait_status)) return "stopped by signal: " + signal_text(WSTOPSIG(wait_status));
    if (WIFCONTINUED(wait_status)) return "continued";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(wait_status));
    return std::string("unrecognised wait status: ") + hex;
}

}  // namespace torvelin
