/*
 * Builds the scripts every web view is given, in a fixed order: the IPC script first, then each
 * service's scripts in service order, then any plugin API scripts.
 */
#include "webshell/detail/page_scripts.h"

#include "webshell/detail/ipc.h"

namespace webshell::detail {

std::vector<std::string> shell_page_scripts(AppCore const& core) {
    std::vector<std::string> scripts{core.ipc->page_script()};
    for (auto const& service : core.services)
        for (auto& script : service->page_scripts()) scripts.push_back(std::move(script));
    if (core.context.plugin_api_scripts)
        for (auto const& script : *core.context.plugin_api_scripts) scripts.emplace_back(script);
    return scripts;
}

void attach_web_view(AppCore&, WebKitWebView*) {}

} // namespace webshell::detail
