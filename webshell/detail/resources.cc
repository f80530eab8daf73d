#include "webshell/detail/resources.h"

namespace webshell::detail {
namespace {

// A new page starts without the old page's state; the handler goes with it and is connected again
// when the new page first needs state under the same key.
void on_load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer key) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed_cb), key);
    g_object_set_data(G_OBJECT(view), static_cast<const char*>(key), nullptr);
}

} // namespace

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    auto id = m_next++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

bool ResourceTable::close(ResourceId id) { return m_resources.erase(id) > 0; }

void attach_page_data(WebKitWebView* view, const char* key, void* data, GDestroyNotify destroy) {
    g_object_set_data_full(G_OBJECT(view), key, data, destroy);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed_cb), const_cast<char*>(key));
}

ResourceTable& resources_of(WebKitWebView* view) { return page_data<ResourceTable>(view, "webshell-resources"); }

} // namespace webshell::detail
