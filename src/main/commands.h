#pragma once

#include "webshell/app.h"
#include "webshell/invoke.h"

namespace torvelin {

// The program's own commands; false for any other name. Main thread, for calls that the access
// rules admitted. Every handled call is answered, the folder picker's later.
bool handle_invoke(webshell::App const& app, webshell::Invoke& call);

} // namespace torvelin
