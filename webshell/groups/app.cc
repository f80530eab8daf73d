// The application group: facts about the running application.
#include "webshell/detail/command_groups.h"
#include "webshell/detail/events.h"

#include <map>

namespace webshell::detail {
namespace {

// The shell raises no application events, so a listener is only recorded, and forgotten on request
// or with its page.
void app_listener(App const& app, std::string_view command, Invoke& call) {
    auto event = call.required_string("event");
    if (!event) return call.resolver.reject(event.error());
    auto handler = required_unsigned(call, "handler");
    if (!handler) return call.resolver.reject(handler.error());
    auto* view = calling_view(app, call);
    if (!view) return call.resolver.reject("the calling window is gone");
    auto& recorded = listeners_of(view).app;
    if (command == "register_listener") recorded.emplace(*event, *handler);
    else recorded.erase({*event, *handler});
    call.resolver.resolve(nullptr);
}

} // namespace

bool handle_app_group(App const& app, std::string_view command, Invoke& call) {
    if (command == "register_listener" || command == "remove_listener") {
        app_listener(app, command, call);
        return true;
    }
    auto const& context = app.context();
    std::map<std::string_view, nlohmann::json> const answers{
        {"name", context.package.name},
        {"version", context.package.version.to_string()},
        {"identifier", context.settings.identifier},
        {"webshell_version", WEBSHELL_VERSION},
        {"bundle_type", nullptr},
        {"supports_multiple_windows", true},
    };
    auto found = answers.find(command);
    if (found == answers.end()) return false;
    call.resolver.resolve(found->second);
    return true;
}

} // namespace webshell::detail
