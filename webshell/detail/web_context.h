#pragma once

#include "webshell/detail/internal.h"

#include "webshell/app.h"

#include <expected>
#include <string>

namespace webshell::detail {

struct AppCore;

// Creates the one web context of the process: its data and cache directories named by the identifier
// under the user's data and cache homes, both kept private to the user, and the local scheme. Main
// thread, during the build.
std::expected<void, std::string> init_web_context(App const& app, std::shared_ptr<AppCore> core);

} // namespace webshell::detail
