// The event group: the page-side event bus across the shell's windows.
#include "webshell/detail/command_groups.h"
#include "webshell/detail/events.h"

namespace webshell::detail {
namespace {

std::expected<std::string, std::string> event_name(Invoke const& call) {
    auto name = call.required_string("event");
    if (name && !is_valid_event_name(*name))
        return std::unexpected(call.argument_error(
            "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    return name;
}

nlohmann::json payload_of(Invoke const& call) {
    auto const& args = call.message.payload;
    return args.is_object() && args.contains("payload") ? args.at("payload") : nlohmann::json();
}

void listen(App const& app, Invoke& call) {
    auto event = event_name(call);
    if (!event) return call.resolver.reject(event.error());
    auto target = call.optional_string("target");
    if (!target) return call.resolver.reject(target.error());
    auto handler = required_unsigned(call, "handler");
    if (!handler) return call.resolver.reject(handler.error());
    auto* view = calling_view(app, call);
    if (!view) return call.resolver.reject("the calling window is gone");
    auto id = listeners_of(view).bus.add({*event, target->value_or(call.message.window_label), *handler});
    call.resolver.resolve(id);
}

void unlisten(App const& app, Invoke& call) {
    auto event = event_name(call);
    if (!event) return call.resolver.reject(event.error());
    auto id = required_unsigned(call, "eventId");
    if (!id) return call.resolver.reject(id.error());
    if (auto* view = calling_view(app, call)) listeners_of(view).bus.remove(*event, *id);
    call.resolver.resolve(nullptr);
}

void emit(App const& app, Invoke& call, bool to_target) {
    auto event = event_name(call);
    if (!event) return call.resolver.reject(event.error());
    std::optional<std::string> target;
    if (to_target) {
        auto label = call.required_string("target");
        if (!label) return call.resolver.reject(label.error());
        target = *label;
    }
    emit_event(app, *event, payload_of(call), target);
    call.resolver.resolve(nullptr);
}

} // namespace

bool handle_event_group(App const& app, std::string_view command, Invoke& call) {
    if (command == "listen") listen(app, call);
    else if (command == "unlisten") unlisten(app, call);
    else if (command == "emit") emit(app, call, false);
    else if (command == "emit_to") emit(app, call, true);
    else return false;
    return true;
}

} // namespace webshell::detail
