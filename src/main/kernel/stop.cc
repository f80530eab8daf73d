/*
 * Stops the kernel held in the state's child slot. It takes the child out under the child lock and
 * sends one SIGINT unless the child has already exited. It then checks every 100 ms for up to
 * STOP_GRACE, and on expiry sends SIGKILL. It finally kills what is left of the group and, after a
 * kill, the runtime file.
 */
#include "src/main/kernel/stop.h"

#include "src/main/kernel/config_home.h"
#include "src/main/kernel/runtime_file.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace torvelin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto POLL = std::chrono::milliseconds(100);

// After a kill the kernel could not remove its own runtime file; remove it if it is that kernel's.
void remove_runtime_file_of(std::uint32_t pid) {
    auto path = runtime_file_path();
    auto info = read_runtime_file(path);
    // A file naming another pid belongs to a newer kernel and stays; an unreadable file stays too.
    if (!info || info->pid != pid) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

void stop_kernel(KernelState& state) {
    auto pid = state.pid.load();
    std::lock_guard lock(state.child_lock);
    if (!state.child) return;
    // Emptying the slot first makes any later call, and the watch thread's next look, find no
    // kernel.
    auto child = std::move(*state.child);
    state.child.reset();

    if (!child.exit_status() && pid != 0) {
        std::fprintf(stderr, "[shell] SIGINT \u2192 kernel %u (close-flush)\n", pid);
        child.interrupt();
    }
    auto started = Clock::now();
    for (;;) {
        if (child.try_wait()) {
            float seconds = std::chrono::duration<float>(Clock::now() - started).count();
            std::fprintf(stderr, "[shell] kernel exited after %.1fs\n", double(seconds));
            child.end_group();
            return;
        }
        if (Clock::now() - started > STOP_GRACE) break;
        std::this_thread::sleep_for(POLL);
    }
    std::fprintf(stderr, "[shell] grace expired \u2014 SIGKILL (queued ops push next launch)\n");
    child.signal(SIGKILL);
    child.wait();
    child.end_group();
    remove_runtime_file_of(pid);
}

} // namespace torvelin
