// The application group: facts about the running application.
#include "webshell/detail/command_groups.h"

#include <map>

namespace webshell::detail {

bool handle_app_group(App const& app, std::string_view command, Invoke& call) {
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
