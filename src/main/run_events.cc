/*
 * Stops the kernel before the process ends. The shared exiting flag marks that shutdown has begun.
 * The first exit request is held back while exit_thread stops the kernel and then calls app.exit;
 * the request that call raises passes, because the flag is already set. The final Exit event stops
 * the kernel once more, synchronously.
 */
#include "src/main/run_events.h"

#include "src/main/kernel/state.h"
#include "src/main/kernel/stop.h"

#include <cstdio>
#include <thread>

namespace torvelin {

void on_run_event(webshell::App const& app, webshell::RunEvent& event) {
    auto& state = app.state<KernelState>();
    switch (event.kind()) {
    case webshell::RunEventKind::ExitRequested:
        // exchange returns the old value: only the first request takes this path.
        if (state.exiting.exchange(true)) return;
        std::fprintf(stderr, "[shell] exit requested \u2014 shutting down kernel (SIGINT \u2192 close-flush)\n");
        event.prevent_exit();
        // The stop can wait up to STOP_GRACE, so it runs on its own thread instead of blocking the
        // event loop.
        std::thread(exit_thread, app, event.exit_code().value_or(0)).detach();
        return;
    case webshell::RunEventKind::Exit:
        state.exiting.exchange(true);
        std::fprintf(stderr, "[shell] exit \u2014 ensuring kernel shutdown\n");
        // Harmless when exit_thread has already stopped the kernel.
        stop_kernel(state);
        return;
    case webshell::RunEventKind::Ready:
        return;
    }
}

void exit_thread(webshell::App app, int code) {
    stop_kernel(app.state<KernelState>());
    app.exit(code);
}

} // namespace torvelin
