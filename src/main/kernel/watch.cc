/*
 * Checks the kernel child every WATCH_INTERVAL under the child lock. An exit the shell did not
 * begin is reported through fatal. The thread ends quietly once the exit has begun or stop_kernel
 * has emptied the slot.
 */
#include "src/main/kernel/watch.h"

#include "src/main/fatal.h"
#include "src/main/kernel/exit_status.h"
#include "src/main/kernel/state.h"

#include <thread>

namespace torvelin {
namespace {

enum class Watch { Running, Gone, Exited };

// One non-blocking look; the collected child stays in the slot for stop_kernel.
Watch check_child(KernelState& state, int& status) {
    std::lock_guard lock(state.child_lock);
    if (!state.child) return Watch::Gone;
    auto exited = state.child->try_wait();
    if (!exited) return Watch::Running;
    status = *exited;
    return Watch::Exited;
}

} // namespace

void kernel_watch_thread(webshell::App app) {
    auto& state = app.state<KernelState>();
    for (;;) {
        std::this_thread::sleep_for(WATCH_INTERVAL);
        if (state.exiting.load()) return;
        int status = 0;
        auto watch = check_child(state, status);
        if (watch == Watch::Gone) return;
        if (watch == Watch::Running) continue;
        // Checked again after the look, since the exit may have begun while the kernel was dying;
        // that exit is expected and goes unreported.
        if (!state.exiting.load())
            fatal(app, "The TORVELIN kernel stopped unexpectedly (" + exit_status_text(status) + ").");
        return;
    }
}

} // namespace torvelin
