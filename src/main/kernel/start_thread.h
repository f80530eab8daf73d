#pragma once
// The kernel start thread, started by the setup hook: find the kernel, walk the ports launching it,
// wait for its runtime file, then start the watcher and ask the UI thread for the main window.

#include "webshell/app.h"

namespace torvelin {

void start_kernel_thread(webshell::App app);

} // namespace torvelin
