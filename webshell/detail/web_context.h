#pragma once

#include "webshell/detail/internal.h"

#include "webshell/app.h"

#include <expected>
#include <string>

namespace webshell::detail {

struct AppCore;

// Creates the one web context of the process: its data directory named by the identifier under the
// user's data home, and the local scheme. Main thread, during the build.
std::expected<void, std::string> init_web_context(App const& app, std::shared_ptr<AppCore> core);

} // namespace webshell::detail
