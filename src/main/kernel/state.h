#pragma once
// What every thread of the shell needs to know about the kernel and about the exit. One per process,
// kept in the window shell's managed state. Lock order: the child lock before the tail's own lock.

#include "src/main/kernel/child_process.h"
#include "src/main/kernel/stderr_tail.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace torvelin {

struct KernelState {
    explicit KernelState(std::string token) : shell_token(std::move(token)) {}

    std::mutex child_lock;
    std::optional<ChildProcess> child; // guarded by child_lock
    std::atomic<std::uint32_t> pid = 0;  // the most recently started kernel; never reset
    const std::string shell_token;
    std::shared_ptr<StderrTail> stderr_tail = std::make_shared<StderrTail>();
    std::atomic<bool> exiting = false; // set once the exit has begun; never cleared

    // Once, when the kernel has published; never reset.
    void publish_port(std::uint16_t port) { m_port.store(port); }
    // The published port (one atomic load); nothing while the kernel is not up.
    std::optional<std::uint16_t> published_port() const {
        auto const port = m_port.load();
        if (port == 0) return std::nullopt;
        return static_cast<std::uint16_t>(port);
    }

private:
    // A whole word wide, like the pid beside it, but only ever holding a 16-bit port: publish_port is
    // its one writer, so published_port narrows it back without loss.
    std::atomic<std::uint32_t> m_port = 0;
};

} // namespace torvelin
