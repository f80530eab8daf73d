#pragma once
// The handle of one kernel child process, the leader of a process group of its own.
//
// Checks see the child's exit without reaping it: the exited child stays a zombie and keeps its pid,
// which is also its group's id, from being reused. So a signal to the child, or to what is left of
// its group, can never hit a stranger that got a recycled number. `end_group` is the one place that
// reaps.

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
    // Sends `signal` unless the child has already exited; the result is ignored.
    void signal(int signal) const;
    // Blocks until the child has exited.
    void wait();
    // Once the child has exited: kills whatever is still in its process group (a process that left
    // the group is not touched), then reaps the child. Does nothing before the exit or twice.
    void end_group();

private:
    std::optional<int> observe_exit(int flags);

    pid_t m_pid;
    std::optional<int> m_status;
    bool m_reaped = false;
};

} // namespace torvelin
