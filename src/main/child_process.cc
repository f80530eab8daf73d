/*
 * Wraps waitpid for one child pid and caches the first status it collects in m_status. Later
 * checks return that status without calling waitpid again, and signals stop once the pid may be
 * reused.
 */
#include "src/main/child_process.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace torvelin {

std::optional<int> ChildProcess::try_wait() {
    if (m_status) return m_status;
    int status = 0;
    pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) m_status = status;
    return m_status;
}

void ChildProcess::signal(int signal) const {
    if (!m_status) ::kill(m_pid, signal);
}

void ChildProcess::wait() {
    while (!m_status) {
        int status = 0;
        pid_t result = ::waitpid(m_pid, &status, 0);
        // The blocking wait retries on EINTR; any other failure returns with no status cached, so
        // the loop cannot spin forever.
        if (result == m_pid) m_status = status;
        else if (result < 0 && errno != EINTR) return;
    }
}

} // namespace torvelin
