// The event group: the page-side event bus across the shell's windows.
#include "webshell/detail/command_groups.h"
#include "webshell/detail/events.h"
#include "webshell/detail/window_lookup.h"

namespace webshell::detail {
namespace {

std::expected<std::string, std::string> event_name(Invoke const& call) {
    auto name = call.required_string("event");
    // A missing event argument passes through with its own error; only a present but badly formed
    // name gets this message.
    if (name && !is_valid_event_name(*name))
        return std::unexpected(call.argument_error(
            "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    return name;
}

Result listen(App const& app, Invoke const& call) {
    auto event = TRY(event_name(call));
    auto target = TRY(call.optional_string("target"));
    auto handler = TRY(call.required_unsigned("handler"));
    auto& bus = listeners_of(TRY(calling_view(app, call))).bus;
    // Without a target, the listener is bound to the calling window's label; whatever the bus
    // returns becomes the call's result.
    return bus.add({event, target.value_or(call.message.window_label), handler});
}

// A page that is gone has no listeners left to remove.
Result unlisten(App const& app, Invoke const& call) {
    auto event = TRY(event_name(call));
    auto id = TRY(call.required_unsigned("eventId"));
    // The arguments are still checked first, so a bad name or id is rejected even when it comes
    // from a page that is gone.
    if (auto view = calling_view(app, call)) listeners_of(*view).bus.remove(event, id);
    return nullptr;
}

Result emit(App const& app, Invoke const& call, bool to_target) {
    auto event = TRY(event_name(call));
    std::optional<std::string> target;
    // emit_to requires a target, while plain emit passes none.
    if (to_target) target = TRY(call.required_string("target"));
    emit_event(app, event, call.argument("payload"), target);
    return nullptr;
}

} // namespace

bool handle_event_group(App const& app, std::string_view command, Invoke& call) {
    // Each known command settles the resolver exactly once; returning false leaves an unknown
    // command to another group.
    if (command == "listen") call.resolver.settle(listen(app, call));
    else if (command == "unlisten") call.resolver.settle(unlisten(app, call));
    else if (command == "emit") call.resolver.settle(emit(app, call, false));
    else if (command == "emit_to") call.resolver.settle(emit(app, call, true));
    else return false;
    return true;
}

} // namespace webshell::detail
