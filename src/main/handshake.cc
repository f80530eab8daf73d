#include "src/main/handshake.h"

#include "src/main/bridge_script.h"
#include "src/main/config_home.h"
#include "src/main/exit_status.h"
#include "src/main/fatal.h"
#include "src/main/kernel_launch.h"
#include "src/main/kernel_lookup.h"
#include "src/main/kernel_stop.h"
#include "src/main/kernel_watch.h"
#include "src/main/main_thread_call.h"
#include "src/main/main_window.h"
#include "src/main/runtime_file.h"

#include <cstdio>
#include <thread>

namespace torvelin {
namespace {

using Clock = std::chrono::steady_clock;

// The exit of a kernel that died during start-up, with the tail of its standard error.
std::optional<std::string> exited_during_startup(KernelState& state) {
    std::lock_guard child_lock(state.child_lock);
    if (!state.child) return std::nullopt;
    auto status = state.child->try_wait();
    if (!status) return std::nullopt;
    return "kernel exited during startup (" + exit_status_text(*status) + ").\n\n" + state.stderr_tail->copy();
}

void open_main_window(webshell::App const& app, KernelState& state, std::uint16_t port) {
    state.port.store(port);
    std::thread(kernel_watch_thread, app).detach();
    MainWindowTask task{
        .app = app,
        .url = "http://127.0.0.1:" + std::to_string(port) + "/?shell_token=" + state.shell_token,
        .bridge_script = bridge_script(state.shell_token),
    };
    app.run_on_main_thread([task = std::move(task)]() mutable { create_main_window(std::move(task)); });
}

using SpawnResult = std::expected<void, std::string>;

// The kernel is started by the UI thread, the one thread that lives as long as the process: the
// kernel's parent-death signal is tied to the thread that forked it. Nothing is started once the
// exit has begun; the check and the start are one task on the UI thread, where exit requests are
// handled, so a kernel is either in the slot before the exit thread looks or never started.
std::optional<SpawnResult> spawn_on_main_thread(webshell::App const& app, KernelState& state,
                                                std::filesystem::path const& kernel_dir, PortCandidate port) {
    auto spawned = call_on_main_thread<std::optional<SpawnResult>>(app, [&]() -> std::optional<SpawnResult> {
        if (state.exiting.load()) return std::nullopt;
        return spawn_kernel(state, kernel_dir, port);
    });
    return spawned ? *spawned : std::nullopt;
}

std::string describe(PortCandidate port) {
    return port ? "Some(" + std::to_string(*port) + ")" : "None";
}

} // namespace

std::expected<std::uint16_t, std::string> wait_for_runtime_info(KernelState& state) {
    auto path = runtime_file_path();
    auto started = Clock::now();
    for (;;) {
        if (Clock::now() - started >= PUBLISH_TIMEOUT)
            return std::unexpected("kernel did not publish " + path.string() + " within " +
                                   std::to_string(PUBLISH_TIMEOUT.count()) + "s");
        if (auto exited = exited_during_startup(state)) return std::unexpected(*exited);
        if (auto info = read_runtime_file(path);
            info && info->pid == state.pid.load() && info->shell_token == state.shell_token)
            return info->port;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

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
        if (published.error().starts_with("kernel exited") && candidate) {
            std::fprintf(stderr, "[shell] port %s unavailable \u2014 trying next\n", describe(candidate).c_str());
            continue;
        }
        return fatal(app, "Kernel startup failed: " + published.error());
    }
}

} // namespace torvelin
