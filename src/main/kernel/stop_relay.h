#pragma once
// A small process of the shell's own that stops the kernel when the shell dies outright.
//
// A shell killed outright (SIGKILL, a crash) runs no clean-up, so something else has to stop its
// kernel. A parent-death signal on the kernel would do it, but the system sends it again each time
// the kernel passes from one dying thread of the shell to the next, and many servers take a second
// SIGINT as "quit now". Instead a relay, forked by the shell right after the kernel, watches both
// through pidfds. When the kernel ends first, the relay just exits. When the shell ends first, the
// relay does what the shell's own stop does: one SIGINT through the kernel's pidfd (so a recycled
// pid is never signalled), up to STOP_GRACE for the kernel to end, SIGKILL, and then whatever is
// left of the kernel's process group.
//
// The stop's SIGINT goes through the relay while the shell lives too: the relay then knows that it
// has been sent, and a shell killed during the grace only leaves the relay the rest of the grace
// and the kill. The relay says when it has sent it. A relay that does not say so in time (stopped,
// stuck) is killed and reaped, so that it can send nothing more, and the shell sends the one SIGINT
// itself; no wait on the relay is longer than STOP_RELAY_ANSWER_LIMIT, so a relay never holds up
// the shell's exit. The relay is single-threaded and makes only raw system calls until it exits;
// it holds none of the shell's descriptors, has a process group and a name of its own, and ignores
// the terminal's signals, which are meant for the shell.

#include "src/main/unique_fd.h"

#include <chrono>
#include <expected>
#include <sys/types.h>

namespace torvelin {

// The relay's process name, as tools that list processes show it.
inline constexpr const char* STOP_RELAY_NAME = "torvelin-relay";

// How long the shell waits for the relay: for its word that the SIGINT went out, and for its exit
// once the kernel has ended. It answers in well under a millisecond when it runs at all.
inline constexpr auto STOP_RELAY_ANSWER_LIMIT = std::chrono::seconds(1);

class StopRelay {
public:
    // An empty handle: no relay, nothing to ask or to wait for.
    StopRelay() = default;
    StopRelay(StopRelay&& other) noexcept;
    StopRelay& operator=(StopRelay&& other) noexcept;
    StopRelay(StopRelay const&) = delete;
    StopRelay& operator=(StopRelay const&) = delete;
    // Reaps a relay that has already exited; one still running is left to watch its kernel.
    ~StopRelay();

    // Forks the relay for `kernel`, an unreaped child of this process (so its pid is safe). The
    // error is the error number of whatever failed.
    static std::expected<StopRelay, int> start(pid_t kernel);

    explicit operator bool() const { return m_pid > 0; }
    // Asks the relay to send the stop's SIGINT and waits for its word that it has. False when the
    // relay cannot be reached or does not answer in time: it is then gone (killed and reaped, so it
    // can send nothing more), and the caller sends the signal itself.
    bool interrupt_kernel();
    // Reaps the relay: call it once the kernel has ended, which ends the relay. One still running
    // after STOP_RELAY_ANSWER_LIMIT is killed first.
    void wait();

private:
    StopRelay(pid_t pid, UniqueFd pidfd, UniqueFd channel)
        : m_pid(pid), m_pidfd(std::move(pidfd)), m_channel(std::move(channel)) {}
    void kill_and_reap();
    void reap();

    pid_t m_pid = -1;
    UniqueFd m_pidfd;   // readable once the relay has exited
    UniqueFd m_channel; // the shell's end of a socket pair; the relay holds the other
};

} // namespace torvelin
