#pragma once
// The handle of one kernel child process, the leader of a process group of its own, and of the
// relay that stops it should the shell die outright (stop_relay.h).
//
// Checks see the child's exit without reaping it: the exited child stays a zombie and keeps its pid,
// which is also its group's id, from being reused. So a signal to the child, or to what is left of
// its group, can never hit a stranger that got a recycled number. `end_group` is the one place that
// reaps.

#include "src/main/kernel/stop_relay.h"

#include <optional>
#include <sys/types.h>

namespace torvelin {

class ChildProcess {
public:
    explicit ChildProcess(pid_t pid, StopRelay relay = {}) : m_pid(pid), m_relay(std::move(relay)) {}
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;

    pid_t pid() const { return m_pid; }
    // Non-blocking: the wait status once the child has exited; nothing while it runs or when the
    // check fails.
    std::optional<int> try_wait();
    std::optional<int> exit_status() const { return m_status; }
    // Sends `signal` unless the child has already exited; the result is ignored.
    void signal(int signal) const;
    // The SIGINT that begins a stop, unless the child has already exited. It goes through the relay,
    // which then sends no other should the shell die during the stop; straight to the child when
    // there is no relay to ask, or the relay does not answer (it is then gone).
    void interrupt();
    // Blocks until the child has exited.
    void wait();
    // Once the child has exited: kills whatever is still in its process group (a process that left
    // the group is not touched), then reaps the child and its relay. Does nothing before the exit or
    // twice.
    void end_group();

private:
    std::optional<int> observe_exit(int flags);

    pid_t m_pid;
    std::optional<int> m_status;
    bool m_reaped = false;
    StopRelay m_relay;
};

} // namespace torvelin
