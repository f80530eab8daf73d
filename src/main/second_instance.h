#pragma once

#include "webshell/app.h"

#include <string>
#include <vector>

namespace torvelin {

// A second launch handed its arguments over: bring the main window forward, unless the exit has begun.
void on_second_instance(webshell::App const& app, std::vector<std::string> argv, std::string cwd);

} // namespace torvelin
