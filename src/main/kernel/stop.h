#pragma once

#include "src/main/kernel/state.h"

#include <chrono>

namespace torvelin {

inline constexpr auto STOP_GRACE = std::chrono::seconds(20);

// Stops the kernel gracefully: SIGINT, up to 20 s for it to close and flush, then SIGKILL. Once the
// kernel is gone, whatever it left in its process group is killed too (a helper it failed to stop
// would otherwise hold its port or its standard error). Holds the child lock throughout, so
// concurrent calls take turns; any thread; harmless when nothing runs.
void stop_kernel(KernelState& state);

} // namespace torvelin
