/*
 * Finds the desktop's light or dark preference through a chain of asynchronous calls:
 * `read_desktop_theme` gets the session bus, `read_setting` asks the portal's Settings interface
 * for the appearance colour scheme, and the reply callback either retries with `Read` or hands the
 * outcome to `finish`, which falls back to GTK's settings. One heap-allocated ThemeQuery carries
 * the callback, the bus and the method in use; each stage moves it into the next call's OnceReady,
 * so it is freed once the last stage returns.
 */
#include "webshell/detail/desktop_theme.h"

#include "webshell/detail/glib_ptr.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

namespace webshell::detail {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
// A portal that has not answered by then is taken as absent.
constexpr int PORTAL_TIMEOUT_MS = 1000;

struct ThemeQuery {
    std::function<void(std::optional<Theme>)> done;
    GObjectPtr<GDBusConnection> bus;
    bool read_one = true; // whether the call under way is `ReadOne`
};
using QueryPtr = std::unique_ptr<ThemeQuery>;

// `part` is not lowered, so callers pass it in lower case; only `text` is folded, byte by byte.
bool contains_ci(std::string_view text, std::string_view part) {
    std::string lower(text);
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(part) != std::string::npos;
}

// Dark when the application asks for the dark variant or the theme itself is a dark one.
std::optional<Theme> gtk_theme() {
    auto* settings = gtk_settings_get_default();
    if (!settings) return std::nullopt;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // The theme name arrives as a new string, which GCharPtr frees; it may stay null, which the
    // test below allows for.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    GCharPtr owned(name);
    // Example: no dark preference and theme "Adwaita-dark" gives Dark; theme "Adwaita" gives
    // Light.
    return prefer_dark || (name && contains_ci(name, "dark")) ? Theme::Dark : Theme::Light;
}

void finish(QueryPtr query, std::optional<Theme> from_portal) {
    // An empty portal answer, including colour scheme 0, defers to GTK; the query is freed when
    // this returns, after `done` has run.
    query->done(from_portal ? from_portal : gtk_theme());
}

// The portal's colour scheme: 1 prefers dark, 2 light, 0 (and anything else) says nothing.
std::optional<Theme> theme_of_color_scheme(guint32 value) {
    if (value == 1) return Theme::Dark;
    if (value == 2) return Theme::Light;
    return std::nullopt;
}

// The setting inside the reply: `ReadOne` wraps it in one variant, `Read` in two.
std::optional<Theme> theme_of_reply(GVariant* reply) {
    // The reply was asked for as (v), so child 0 is that variant; the loop strips every layer, so
    // ReadOne's single and Read's double wrapping both reach the uint32.
    GVariantPtr value(g_variant_get_child_value(reply, 0));
    while (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
        value.reset(g_variant_get_variant(value.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return theme_of_color_scheme(g_variant_get_uint32(value.get()));
}

void read_setting(QueryPtr query);

void on_setting_read_cb(QueryPtr query, GObject* bus, GAsyncResult* result) {
    GErrorSlot error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
    if (reply) return finish(std::move(query), theme_of_reply(reply.get()));
    // Portals older than `ReadOne` offer only `Read`.
    if (query->read_one && error.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
        // Switching to Read before the retry means a second unknown-method error falls through to
        // `finish` instead of looping.
        query->read_one = false;
        return read_setting(std::move(query));
    }
    // Any other error, the timeout included, counts as no answer from the portal.
    finish(std::move(query), std::nullopt);
}

void read_setting(QueryPtr query) {
    // The raw bus is taken before the query moves into the lambda; the query keeps owning it until
    // the call's callback has run.
    auto* bus = query->bus.get();
    const char* method = query->read_one ? "ReadOne" : "Read";
    OnceReady ready([query = std::move(query)](GObject* source, GAsyncResult* result) mutable {
        on_setting_read_cb(std::move(query), source, result);
    });
    // With the reply type (v), GDBus turns a differently shaped reply into an error, so
    // theme_of_reply sees only the expected shape.
    g_dbus_connection_call(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method,
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, PORTAL_TIMEOUT_MS, nullptr, ready.callback(), ready.hand_over());
}

void on_bus_cb(QueryPtr query, GAsyncResult* result) {
    // The error is dropped: a missing bus only means falling back to GTK.
    query->bus.reset(g_bus_get_finish(result, nullptr));
    if (!query->bus) return finish(std::move(query), std::nullopt);
    read_setting(std::move(query));
}

} // namespace

void read_desktop_theme(std::function<void(std::optional<Theme>)> done) {
    // The bus starts null and is filled in by `on_bus_cb`.
    OnceReady ready([query = std::make_unique<ThemeQuery>(std::move(done), nullptr)](GObject*,
                                                                                     GAsyncResult* result) mutable {
        on_bus_cb(std::move(query), result);
    });
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, ready.callback(), ready.hand_over());
}

} // namespace webshell::detail
