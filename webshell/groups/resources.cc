// The resources group: a page lets go of a resource that the shell holds for it.
#include "webshell/detail/command_groups.h"
#include "webshell/detail/resources.h"

namespace webshell::detail {

bool handle_resources_group(App const& app, std::string_view command, Invoke& call) {
    if (command != "close") return false;
    auto rid = required_unsigned(call, "rid");
    if (!rid) {
        call.resolver.reject(rid.error());
        return true;
    }
    auto* view = calling_view(app, call);
    if (!view || !resources_of(view).close(*rid))
        call.resolver.reject("resource id " + std::to_string(*rid) + " is not a resource of this page");
    else
        call.resolver.resolve(nullptr);
    return true;
}

} // namespace webshell::detail
