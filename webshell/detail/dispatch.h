#pragma once

#include "webshell/detail/internal.h"

#include "webshell/acl/authority.h"
#include "webshell/app.h"

namespace webshell::detail {

// Decides one call by the access rules, then hands it to the program's handler, a built-in command
// group or a service. Main thread.
void dispatch(App const& app, CallOrigin const& origin, Invoke call);

} // namespace webshell::detail
