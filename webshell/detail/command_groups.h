#pragma once

#include "webshell/app.h"

#include <optional>
#include <string_view>

namespace webshell::detail {

// The built-in command groups ("plugin:<group>|<command>"). Nothing when no such group is built;
// otherwise whether the group knows the command (it has then answered the call).
std::optional<bool> handle_builtin_group(App const& app, std::string_view group, std::string_view command, Invoke& call);

// The window shell's own version, answered by the application group's version query.
inline constexpr const char* WEBSHELL_VERSION = "0.1.0";

} // namespace webshell::detail
