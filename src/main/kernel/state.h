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
    std::atomic<std::uint32_t> port = 0; // set once the kernel has published; never reset
    const std::string shell_token;
    std::shared_ptr<StderrTail> stderr_tail = std::make_shared<StderrTail>();
    std::atomic<bool> exiting = false; // set once the exit has begun; never cleared
};

} // namespace torvelin
