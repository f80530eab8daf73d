/*
 * Checks each call against the command authority, then routes it: `plugin:` commands go first to a
 * service named like the group, then to a built-in group, and other commands go to the program's
 * command handler. Each path that leaves the call unanswered rejects it with text naming what was
 * missing.
 */
#include "webshell/detail/dispatch.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/command_groups.h"

namespace webshell::detail {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

void dispatch_plugin(App const& app, Invoke& call) {
    // Example: "plugin:window|close" gives group "window" and command "close"; "plugin:window"
    // with no bar gives an empty command.
    auto rest = std::string_view(call.message.command).substr(PLUGIN_PREFIX.size());
    auto bar = rest.find('|');
    auto group = std::string(rest.substr(0, bar));
    auto command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    for (auto const& service : core_of(app).services) {
        // Services are searched before built-ins, so a service named like a built-in group takes
        // its calls.
        if (service->name() != group) continue;
        if (!service->handle(command, call)) call.resolver.reject("Command " + std::string(command) + " not found");
        return;
    }
    if (auto handled = handle_builtin_group(app, group, command, call)) {
        if (!*handled) call.resolver.reject("Command " + std::string(command) + " not found");
        return;
    }
    call.resolver.reject("plugin " + group + " not found");
}

} // namespace

void dispatch(App const& app, CallOrigin const& origin, Invoke call) {
    auto const& authority = *app.context().access;
    auto const& key = call.message.command;
    auto grants = authority.resolve_access(key, call.message.window_label, call.message.webview_label, origin);
    bool plugin = key.starts_with(PLUGIN_PREFIX);
    // A local non-plugin command needs no grant when the authority does not check application
    // commands.
    bool unchecked = !plugin && origin.local && !authority.check_app_commands();
    if (!grants && !unchecked) return call.resolver.reject(refusal_text(key));

    if (plugin) return dispatch_plugin(app, call);
    auto& handler = core_of(app).command_handler;
    if (!handler || !handler(app, call)) call.resolver.reject("Command " + key + " not found");
}

} // namespace webshell::detail
