#pragma once

#include "webshell/detail/internal.h"

#include "webshell/detail/app_core.h"

#include <string>
#include <vector>

namespace webshell::detail {

// The scripts every page gets before the window's own: the shell's IPC script and its drag-region
// script, then the services' scripts in registration order, then the context's script interfaces.
std::vector<std::string> shell_page_scripts(AppCore const& core);

// Connects a new web view to the shell: it keeps the presses that a drag region may move the window from.
void attach_web_view(AppCore& core, WebKitWebView* view);

} // namespace webshell::detail
