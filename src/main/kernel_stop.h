#pragma once

#include "src/main/kernel_state.h"

#include <chrono>

namespace torvelin {

inline constexpr auto STOP_GRACE = std::chrono::seconds(20);

// Stops the kernel gracefully: SIGINT, up to 20 s for it to close and flush, then SIGKILL. Holds the
// child lock throughout, so concurrent calls take turns; any thread; harmless when nothing runs.
void stop_kernel(KernelState& state);

} // namespace torvelin
