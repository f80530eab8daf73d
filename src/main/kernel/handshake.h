#pragma once
// From a launched kernel to a running one: polling for the runtime file that this launch publishes.

#include "src/main/kernel/state.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace torvelin {

inline constexpr auto PUBLISH_TIMEOUT = std::chrono::seconds(20);
inline constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);

// Why a launched kernel never published: the start-up walk tries the next port only when the
// kernel exited, so it decides on the kind, never on the wording.
enum class StartupFailureKind { KernelExited, TimedOut };

struct StartupFailure {
    StartupFailureKind kind;
    std::string text;
};

// Polls until the kernel publishes a runtime file for this launch (its pid, this token), exits, or
// runs out of time.
std::expected<std::uint16_t, StartupFailure> wait_for_runtime_info(KernelState& state);

} // namespace torvelin
