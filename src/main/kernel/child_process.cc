/*
 * Tracks one kernel child with waitid and WNOWAIT, so its zombie keeps the pid and group id. The
 * status is cached once seen; signals and interrupts stop after that, and end_group alone kills
 * the group and reaps.
 */
#include "src/main/kernel/child_process.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace torvelin {
namespace {

// The status word that waitpid would have given for the same exit.
int wait_status_of(siginfo_t const& info) {
    switch (info.si_code) {
    // For example, exit code 3 gives 3 << 8 = 0x300, which is where WEXITSTATUS reads it.
    case CLD_EXITED: return (info.si_status & 0xff) << 8;
    // For example, signal 11 with a core dump gives 11 | 0x80 = 0x8b.
    case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
    default: return info.si_status & 0x7f;
    }
}

} // namespace

std::optional<int> ChildProcess::observe_exit(int flags) {
    if (m_status) return m_status;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT | flags) != 0) {
            // Only the blocking wait retries an interrupted call; the polling check just reports
            // nothing.
            if (errno == EINTR && !(flags & WNOHANG)) continue;
            return std::nullopt;
        }
        // A WNOHANG check on a running child succeeds but leaves si_pid zero, so the status stays
        // empty.
        if (info.si_pid == m_pid) m_status = wait_status_of(info);
        return m_status;
    }
}

std::optional<int> ChildProcess::try_wait() { return observe_exit(WNOHANG); }

void ChildProcess::wait() { observe_exit(0); }

void ChildProcess::signal(int signal) const {
    if (!m_status) ::kill(m_pid, signal);
}

void ChildProcess::interrupt() {
    if (m_status) return;
    if (!m_relay.interrupt_kernel()) ::kill(m_pid, SIGINT);
}

void ChildProcess::end_group() {
    if (!m_status || m_reaped) return;
    ::kill(-m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    // The relay ends with the kernel it watched.
    m_relay.wait();
}

} // namespace torvelin
