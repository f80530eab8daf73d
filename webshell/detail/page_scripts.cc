/*
 * Gathers the scripts the shell injects into every page and connects each new web view to
 * drag-move tracking. The IPC script comes first and the drag-region script second, ahead of the
 * services' scripts and the plugins' scripts.
 */
#include "webshell/detail/page_scripts.h"

#include "webshell/detail/ipc.h"
#include "webshell/detail/window_drag.h"

namespace webshell::detail {
namespace {

// webshell/drag_region.js, turned into a raw string literal by the build.
constexpr std::string_view DRAG_REGION_SCRIPT =
#include "drag_region.js.inc"
    ;

} // namespace

std::vector<std::string> shell_page_scripts(AppCore const& core) {
    std::vector<std::string> scripts{core.ipc->page_script(), std::string(DRAG_REGION_SCRIPT)};
    for (auto const& service : core.services)
        for (auto& script : service->page_scripts()) scripts.push_back(std::move(script));
    // Plugin scripts are optional; without them the list ends with the services' scripts.
    if (core.context.plugin_api_scripts)
        for (auto const& script : *core.context.plugin_api_scripts) scripts.emplace_back(script);
    return scripts;
}

void attach_web_view(AppCore&, WebKitWebView* view) { track_button_presses(view); }

} // namespace webshell::detail
