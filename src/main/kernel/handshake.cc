#include "src/main/kernel/handshake.h"

#include "src/main/kernel/config_home.h"
#include "src/main/kernel/exit_status.h"
#include "src/main/kernel/runtime_file.h"
#include "src/main/kernel/runtime_file_watch.h"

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

} // namespace

std::expected<std::uint16_t, StartupFailure> wait_for_runtime_info(KernelState& state) {
    auto path = runtime_file_path();
    auto started = Clock::now();
    RuntimeFileWatch watch(path);
    for (;;) {
        if (Clock::now() - started >= PUBLISH_TIMEOUT)
            return std::unexpected(StartupFailure{StartupFailureKind::TimedOut,
                                                  "kernel did not publish " + path.string() + " within " +
                                                      std::to_string(PUBLISH_TIMEOUT.count()) + "s"});
        if (auto exited = exited_during_startup(state))
            return std::unexpected(StartupFailure{StartupFailureKind::KernelExited, *exited});
        if (auto info = read_runtime_file(path);
            info && info->pid == state.pid.load() && info->shell_token == state.shell_token)
            return info->port;
        // Ends early when the file changes, so a pass may follow the last one sooner than the interval.
        watch.wait(POLL_INTERVAL);
    }
}

} // namespace torvelin
