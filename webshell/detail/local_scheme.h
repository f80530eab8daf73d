#pragma once

#include "webshell/app.h"

namespace webshell::detail {

// Serves the packaged assets under webshell://localhost/, without a content-security policy.
void register_local_scheme(App const& app);

} // namespace webshell::detail
