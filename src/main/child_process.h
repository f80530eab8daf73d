#pragma once
// The handle of one kernel child process. It remembers the exit status once a check has collected
// it, and signals the process only while it has not been reaped, so a recycled pid is never hit.

#include <optional>
#include <sys/types.h>

namespace torvelin {

class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;

    pid_t pid() const { return m_pid; }
    // Non-blocking: the wait status once the child has exited; nothing while it runs or when the
    // check fails.
    std::optional<int> try_wait();
    std::optional<int> exit_status() const { return m_status; }
    // Sends `signal` unless the child has already been collected; the result is ignored.
    void signal(int signal) const;
    // Blocks until the child has ended.
    void wait();

private:
    pid_t m_pid;
    std::optional<int> m_status;
};

} // namespace torvelin
