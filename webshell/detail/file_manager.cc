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

void on_show_items_done_cb(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GErrorSlot error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
    request->done(reply != nullptr);
}

void on_bus_ready_cb(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GErrorSlot error;
    auto bus = GObjectPtr<GDBusConnection>(g_bus_get_finish(result, error.out()));
    if (!bus) return request->done(false);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (auto const& uri : request->uris) g_variant_builder_add(&items, "s", uri.c_str());
    // The pending call holds the connection until it ends; the request rides along with it.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, FILE_MANAGER_TIMEOUT_MS, nullptr,
                           on_show_items_done_cb, request.release());
}

} // namespace

void show_in_file_manager(std::vector<std::string> const& uris, std::function<void(bool shown)> done) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready_cb, new ShowRequest{uris, std::move(done)});
}

} // namespace webshell::detail
