// The application group: facts about the running application.
#include "webshell/detail/command_groups.h"
#include "webshell/detail/events.h"
#include "webshell/detail/window_lookup.h"

#include <map>

namespace webshell::detail {
namespace {

// The shell raises no application events, so a listener is only recorded, and forgotten on request
// or with its page.
Result app_listener(App const& app, std::string_view command, Invoke const& call) {
    auto event = TRY(call.required_string("event"));
    auto handler = TRY(call.required_unsigned("handler"));
    auto& recorded = listeners_of(TRY(calling_view(app, call))).app;
    if (command == "register_listener") recorded.emplace(event, handler);
    else recorded.erase({event, handler});
    return nullptr;
}

} // namespace

bool handle_app_group(App const& app, std::string_view command, Invoke& call) {
    if (command == "register_listener" || command == "remove_listener") {
        call.resolver.settle(app_listener(app, command, call));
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
