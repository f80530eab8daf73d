#pragma once

#include "webshell/app.h"

#include <chrono>

namespace torvelin {

inline constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(500);

// Runs beside the kernel from the handshake on, and reports an unexpected exit through `fatal`.
void kernel_watch_thread(webshell::App app);

} // namespace torvelin
