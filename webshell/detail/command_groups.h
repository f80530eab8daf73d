#pragma once

#include "webshell/detail/internal.h"

#include "webshell/app.h"

#include <optional>
#include <string_view>

namespace webshell::detail {

// A built-in command group answers "plugin:<group>|<command>". Its handler returns false for a
// command it does not know; it answers the call otherwise (at once or later). Main thread.
using GroupHandler = bool (*)(App const& app, std::string_view command, Invoke& call);

// Nothing when no such group is built; otherwise whether the group knows the command.
std::optional<bool> handle_builtin_group(App const& app, std::string_view group, std::string_view command, Invoke& call);

// The window shell's own version, answered by the application group's version query.
inline constexpr const char* WEBSHELL_VERSION = "0.1.0";

// The groups, each in webshell/groups/<name>.cc.
bool handle_app_group(App const& app, std::string_view command, Invoke& call);
bool handle_event_group(App const& app, std::string_view command, Invoke& call);
bool handle_image_group(App const& app, std::string_view command, Invoke& call);
bool handle_path_group(App const& app, std::string_view command, Invoke& call);
bool handle_resources_group(App const& app, std::string_view command, Invoke& call);
bool handle_window_group(App const& app, std::string_view command, Invoke& call);
bool handle_webview_group(App const& app, std::string_view command, Invoke& call);
bool handle_menu_group(App const& app, std::string_view command, Invoke& call);

} // namespace webshell::detail
