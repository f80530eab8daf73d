#include "src/main/kernel/start_thread.h"

#include "src/main/bridge_script.h"
#include "src/main/fatal.h"
#include "src/main/kernel/address.h"
#include "src/main/kernel/handshake.h"
#include "src/main/kernel/launch.h"
#include "src/main/kernel/lookup.h"
#include "src/main/kernel/stop.h"
#include "src/main/kernel/watch.h"
#include "src/main/main_thread_call.h"
#include "src/main/main_window.h"

#include <cstdio>
#include <thread>

namespace torvelin {
namespace {

void open_main_window(webshell::App const& app, KernelState& state, std::uint16_t port) {
    state.publish_port(port);
    std::thread(kernel_watch_thread, app).detach();
    MainWindowTask task{
        .app = app,
        .url = kernel_address(port, "/", state.shell_token),
        .bridge_script = bridge_script(state.shell_token),
    };
    app.run_on_main_thread([task = std::move(task)]() mutable { create_main_window(std::move(task)); });
}

using SpawnResult = std::expected<void, std::string>;

// The kernel is started by the UI thread. Nothing is started once the exit has begun; the check and
// the start are one task on the UI thread, where exit requests are handled, so a kernel is either in
// the slot before the exit thread looks or never started.
// The web engine starts right after the kernel, so the main window waits for the slower of the two
// rather than for both in turn; the kernel goes first, as starting the engine holds the UI thread
// for a while. Should the engine's start fail, the main window simply starts cold.
std::optional<SpawnResult> spawn_on_main_thread(webshell::App const& app, KernelState& state,
                                                std::filesystem::path const& kernel_dir, PortCandidate port) {
    auto spawned = call_on_main_thread<std::optional<SpawnResult>>(app, [&]() -> std::optional<SpawnResult> {
        if (state.exiting.load()) return std::nullopt;
        auto result = spawn_kernel(state, kernel_dir, port);
        if (result) (void)app.prewarm_web_process();
        return result;
    });
    return spawned ? *spawned : std::nullopt;
}

std::string describe(PortCandidate port) {
    return port ? "Some(" + std::to_string(*port) + ")" : "None";
}

} // namespace

void start_kernel_thread(webshell::App app) {
    auto& state = app.state<KernelState>();
    auto kernel_dir = find_kernel_dir(app);
    if (!kernel_dir)
        return fatal(app, "Kernel not found. Build it first: desktop/build-kernel.sh (or set TORVELIN_KERNEL_DIR for dev).");
    for (auto candidate : port_candidates()) {
        if (candidate && !port_is_free(*candidate)) continue;
        auto spawned = spawn_on_main_thread(app, state, *kernel_dir, candidate);
        if (!spawned) return; // the shell is exiting: no kernel is wanted any more
        if (!*spawned) return fatal(app, "Could not start the kernel: " + spawned->error());
        auto published = wait_for_runtime_info(state);
        if (published) return open_main_window(app, state, *published);
        stop_kernel(state);
        if (published.error().kind == StartupFailureKind::KernelExited && candidate) {
            std::fprintf(stderr, "[shell] port %s unavailable \u2014 trying next\n", describe(candidate).c_str());
            continue;
        }
        return fatal(app, "Kernel startup failed: " + published.error().text);
    }
}

} // namespace torvelin
