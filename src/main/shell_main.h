#pragma once

#include "webshell/app.h"

namespace torvelin {

// The program: token, state, services, context, then the event loop until the process ends.
[[noreturn]] void shell_main();

// Builds the application context on a thread of its own with an 8 MiB stack, and waits for it.
webshell::AppContext make_app_context();

std::expected<void, std::string> on_setup(webshell::App const& app);

} // namespace torvelin
