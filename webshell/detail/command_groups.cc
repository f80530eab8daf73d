#include "webshell/detail/command_groups.h"

#include <utility>

namespace webshell::detail {
namespace {

// There is no tray group: tray calls are answered as a group that does not exist.
constexpr std::pair<std::string_view, GroupHandler> GROUPS[]{
    {"app", handle_app_group},
    {"event", handle_event_group},
    {"image", handle_image_group},
    {"path", handle_path_group},
    {"resources", handle_resources_group},
    {"window", handle_window_group},
    {"webview", handle_webview_group},
    {"menu", handle_menu_group},
};

} // namespace

std::optional<bool> handle_builtin_group(App const& app, std::string_view group, std::string_view command, Invoke& call) {
    for (auto const& [name, handle] : GROUPS)
        if (name == group) return handle(app, command, call);
    return std::nullopt;
}

} // namespace webshell::detail
