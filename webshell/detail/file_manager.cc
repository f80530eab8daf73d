/*
 * Asks the desktop's file manager over the session bus to show items, as a two-step chain: getting
 * the bus, then the ShowItems call. One heap-allocated ShowRequest holds the URIs and the
 * callback; it is moved into each step's OnceReady and its callback ends up with a single true or
 * false.
 */
#include "webshell/detail/file_manager.h"

#include "webshell/detail/glib_ptr.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace webshell::detail {
namespace {

struct ShowRequest {
    std::vector<std::string> uris;
    std::function<void(bool)> done;
};

void on_show_items_done_cb(std::unique_ptr<ShowRequest> request, GObject* bus, GAsyncResult* result) {
    GErrorSlot error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
    // Only whether a reply came matters; the error slot just collects the failure.
    request->done(reply != nullptr);
}

void on_bus_ready_cb(std::unique_ptr<ShowRequest> request, GAsyncResult* result) {
    GErrorSlot error;
    auto bus = GObjectPtr<GDBusConnection>(g_bus_get_finish(result, error.out()));
    if (!bus) return request->done(false);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    // Each URI goes into the string array as given, unchecked.
    for (auto const& uri : request->uris) g_variant_builder_add(&items, "s", uri.c_str());
    // The pending call holds the connection until it ends; the request rides along with it.
    OnceReady ready([request = std::move(request)](GObject* source, GAsyncResult* result) mutable {
        on_show_items_done_cb(std::move(request), source, result);
    });
    // The second ShowItems argument, the startup id, is left empty; a null reply type accepts any
    // reply.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, FILE_MANAGER_TIMEOUT_MS, nullptr, ready.callback(),
                           ready.hand_over());
}

} // namespace

void show_in_file_manager(std::vector<std::string> const& uris, std::function<void(bool shown)> done) {
    // The request copies `uris`, so the caller's vector need not outlive the call.
    OnceReady ready([request = std::make_unique<ShowRequest>(uris, std::move(done))](GObject*,
                                                                                     GAsyncResult* result) mutable {
        on_bus_ready_cb(std::move(request), result);
    });
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, ready.callback(), ready.hand_over());
}

} // namespace webshell::detail
