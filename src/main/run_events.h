#pragma once

#include "webshell/app.h"

namespace torvelin {

// The first exit request is held back until the kernel has stopped on a thread of its own; the
// second one passes. The exit event makes sure the kernel is stopped.
void on_run_event(webshell::App const& app, webshell::RunEvent& event);

void exit_thread(webshell::App app, int code);

} // namespace torvelin
