#include "webshell/services/notification.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/glib_ptr.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace webshell {

// The session bus, held once reached: GIO keeps its shared connection only as long as someone does,
// and with the connection would go what its daemon said of markup. Main thread only.
struct NotificationService::Delivery {
    detail::GObjectPtr<GDBusConnection> bus;
};

namespace {

using detail::GErrorSlot;
using detail::GObjectPtr;
using detail::GVariantPtr;
using nlohmann::json;

struct Notification {
    std::string app_name;
    std::string desktop_entry;
    std::string title;
    std::string body;
};

void on_notify_done_cb(GObject* bus, GAsyncResult* result, gpointer) {
    // The outcome is not observed; finishing only releases the reply.
    GErrorSlot error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
}

// A daemon that renders body markup would read "<" and "&" in a plain text as the start of a tag or
// an entity and drop what follows; escaped, the text reads as the page wrote it.
std::string escape_body_markup(std::string const& body) {
    std::string escaped;
    escaped.reserve(body.size());
    for (char c : body) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

void deliver(GDBusConnection* bus, Notification const& notification, bool body_markup) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(notification.desktop_entry.c_str()));
    auto body = body_markup ? escape_body_markup(notification.body) : notification.body;
    // The pending call keeps the shared connection alive until it has gone out: GIO itself holds the
    // session bus only weakly, and a connection dropped at once would take the queued call with it.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susss@asa{sv}i)", notification.app_name.c_str(), 0u, "",
                                         notification.title.c_str(), body.c_str(),
                                         g_variant_new_strv(nullptr, 0), &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_done_cb, nullptr);
}

// What the daemon on one connection said of body markup, kept on the connection itself so that it
// goes with it. Notifications shown while the question is out wait here, in order.
struct DaemonCapabilities {
    enum class State { Unknown, Asking, Known } state = State::Unknown;
    bool body_markup = false;
    std::vector<Notification> waiting;
};

GQuark capabilities_quark() { return g_quark_from_static_string("webshell-notification-capabilities"); }

DaemonCapabilities& capabilities_of(GDBusConnection* bus) {
    auto* known = static_cast<DaemonCapabilities*>(g_object_get_qdata(G_OBJECT(bus), capabilities_quark()));
    if (known) return *known;
    auto fresh = std::make_unique<DaemonCapabilities>();
    auto& made = *fresh;
    auto owned = detail::hand_over(std::move(fresh));
    g_object_set_qdata_full(G_OBJECT(bus), capabilities_quark(), owned.data, owned.destroy);
    return made;
}

bool lists_body_markup(GVariant* reply) {
    GVariantPtr names(g_variant_get_child_value(reply, 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, names.get());
    const char* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name))
        if (std::string_view(name) == "body-markup") return true;
    return false;
}

void on_capabilities_cb(GObject* source, GAsyncResult* result, gpointer) {
    auto* bus = G_DBUS_CONNECTION(source);
    GErrorSlot error;
    GVariantPtr reply(g_dbus_connection_call_finish(bus, result, error.out()));
    auto& capabilities = capabilities_of(bus);
    // A daemon that cannot say gets plain text; the question is asked again next time, since the
    // daemon may only have been starting.
    capabilities.state = reply ? DaemonCapabilities::State::Known : DaemonCapabilities::State::Unknown;
    capabilities.body_markup = reply && lists_body_markup(reply.get());
    auto waiting = std::exchange(capabilities.waiting, {});
    for (auto const& notification : waiting) deliver(bus, notification, capabilities.body_markup);
}

void notify_on(GDBusConnection* bus, Notification notification) {
    auto& capabilities = capabilities_of(bus);
    if (capabilities.state == DaemonCapabilities::State::Known)
        return deliver(bus, notification, capabilities.body_markup);
    capabilities.waiting.push_back(std::move(notification));
    if (capabilities.state == DaemonCapabilities::State::Asking) return;
    capabilities.state = DaemonCapabilities::State::Asking;
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities_cb, nullptr);
}

struct BusRequest {
    Notification notification;
    std::shared_ptr<NotificationService::Delivery> delivery;
};

void on_bus_ready_cb(BusRequest& request, GAsyncResult* result) {
    GErrorSlot error;
    auto bus = GObjectPtr<GDBusConnection>(g_bus_get_finish(result, error.out()));
    if (!bus) return;
    notify_on(bus.get(), std::move(request.notification));
    request.delivery->bus = std::move(bus);
}

// Main thread: the bus is reached asynchronously, and the answer comes back through this thread's loop.
void send_notification(std::shared_ptr<NotificationService::Delivery> const& delivery, Notification notification) {
    if (delivery->bus && !g_dbus_connection_is_closed(delivery->bus.get()))
        return notify_on(delivery->bus.get(), std::move(notification));
    detail::OnceReady ready([request = BusRequest{std::move(notification), delivery}](GObject*,
                                                                                       GAsyncResult* result) mutable {
        on_bus_ready_cb(request, result);
    });
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, ready.callback(), ready.hand_over());
}

// A text field of a notification's options: absent and null count as empty.
std::expected<std::string, std::string> text_field(Invoke const& call, json const& options, std::string const& key) {
    return TRY(call.optional_string_in(options, key)).value_or("");
}

// The options travel as {"options": {...}} from the script interface; a flat {"title", "body"} is
// taken too.
std::expected<void, std::string> show_options(NotificationService const& service, Invoke const& call, json const& args) {
    auto const& options = args.is_object() && args.contains("options") && args.at("options").is_object()
                              ? args.at("options")
                              : args;
    if (!options.is_object()) return std::unexpected(call.argument_error("options", "expected an object"));
    auto title = TRY(call.optional_string_in(options, "title"));
    auto body = TRY(text_field(call, options, "body"));
    service.show(std::move(title), std::move(body));
    return {};
}

std::expected<void, std::string> show_batch(NotificationService const& service, Invoke const& call) {
    auto const& args = call.message.payload;
    if (!args.is_object() || !args.contains("notifications") || !args.at("notifications").is_array())
        return std::unexpected(call.argument_error("notifications", "expected a list of notifications"));
    // All are read before any is shown, so that a bad entry shows none.
    for (auto const& options : args.at("notifications"))
        if (!options.is_object()) return std::unexpected(call.argument_error("notifications", "expected a list of notifications"));
    for (auto const& options : args.at("notifications"))
        TRY(show_options(service, call, options));
    return {};
}

// Commands whose answer does not depend on the call. Permission is always given: the desktop's
// daemon, not the page, decides what is displayed.
json fixed_answer(std::string_view command) {
    if (command == "is_permission_granted") return true;
    if (command == "request_permission" || command == "permission_state") return "granted";
    if (command == "get_pending" || command == "get_active" || command == "list_channels") return json::array();
    return nullptr;
}

constexpr std::string_view FIXED_COMMANDS[] = {
    "is_permission_granted", "request_permission", "permission_state", "check_permissions",
    "register_action_types", "register_listener",  "cancel",           "get_pending",
    "remove_active",         "get_active",         "list_channels",    "delete_channel",
    "create_channel",
};

// notification.js beside this file, turned into a raw string literal by the build.
constexpr std::string_view PAGE_SCRIPT =
#include "notification.js.inc"
    ;

} // namespace

void NotificationService::initialize(App const& app) {
    m_app.emplace(app);
    m_delivery = std::make_shared<Delivery>();
}

std::vector<std::string> NotificationService::page_scripts() const { return {std::string(PAGE_SCRIPT)}; }

void NotificationService::show(std::optional<std::string> title, std::string body) const {
    if (!m_app) return;
    auto const& settings = m_app->context().settings;
    Notification notification{settings.product_name, settings.identifier,
                              title ? std::move(*title) : settings.product_name, std::move(body)};
    if (detail::core_of(*m_app).on_main_thread()) return send_notification(m_delivery, std::move(notification));
    m_app->run_on_main_thread([delivery = m_delivery, notification = std::move(notification)] {
        send_notification(delivery, notification);
    });
}

bool NotificationService::handle(std::string_view command, Invoke& call) {
    if (command == "notify" || command == "show") {
        call.resolver.settle(null_or_error(show_options(*this, call, call.message.payload)));
        return true;
    }
    if (command == "batch") {
        call.resolver.settle(null_or_error(show_batch(*this, call)));
        return true;
    }
    for (auto fixed : FIXED_COMMANDS) {
        if (fixed != command) continue;
        call.resolver.resolve(fixed_answer(command));
        return true;
    }
    return false;
}

} // namespace webshell
