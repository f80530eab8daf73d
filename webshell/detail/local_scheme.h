#pragma once

#include "webshell/detail/internal.h"

#include "webshell/app.h"

namespace webshell::detail {

// The scheme under which the packaged assets are served; its pages count as local content.
inline constexpr const char* LOCAL_SCHEME = "webshell";
inline constexpr const char* LOCAL_ORIGIN = "webshell://localhost";

// Serves the packaged assets under webshell://localhost/, without a content-security policy.
void register_local_scheme(App const& app);

} // namespace webshell::detail
