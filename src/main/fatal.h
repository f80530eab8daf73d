#pragma once

#include "webshell/app.h"

#include <string>

namespace torvelin {

// Reports an error that ends the shell: a line on standard error, a blocking dialog, then an exit
// request with code 1. Any thread; returns once the dialog is closed.
void fatal(webshell::App const& app, std::string const& message);

} // namespace torvelin
