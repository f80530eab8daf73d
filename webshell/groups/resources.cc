// The resources group: a page lets go of a resource that the shell holds for it.
#include "webshell/detail/command_groups.h"
#include "webshell/detail/resources.h"
#include "webshell/detail/window_lookup.h"

namespace webshell::detail {
namespace {

// A page that is gone holds no resources.
Result close(App const& app, Invoke const& call) {
    auto rid = TRY(call.required_unsigned("rid"));
    auto view = calling_view(app, call);
    if (!view || !resources_of(*view).close(rid))
        return std::unexpected("resource id " + std::to_string(rid) + " is not a resource of this page");
    return nullptr;
}

} // namespace

bool handle_resources_group(App const& app, std::string_view command, Invoke& call) {
    if (command != "close") return false;
    call.resolver.settle(close(app, call));
    return true;
}

} // namespace webshell::detail
