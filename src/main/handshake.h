#pragma once
// From a launched kernel to a running one: waiting for runtime.json, and the walk over the ports.

#include "src/main/kernel_state.h"
#include "webshell/app.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace torvelin {

inline constexpr auto PUBLISH_TIMEOUT = std::chrono::seconds(20);
inline constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);

// Polls until the kernel publishes a runtime file for this launch (its pid, this token), exits, or
// runs out of time. The error text says which.
std::expected<std::uint16_t, std::string> wait_for_runtime_info(KernelState& state);

// The thread started by the setup hook: find the kernel, launch it, wait for it, open the main window.
void start_kernel_thread(webshell::App app);

} // namespace torvelin
