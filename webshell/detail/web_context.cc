#include "webshell/detail/web_context.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/ipc.h"
#include "webshell/detail/local_scheme.h"
#include "webshell/detail/private_folder.h"
#include "webshell/detail/warm_web_process.h"

#include <cstdio>

namespace webshell::detail {
namespace {

std::string data_home() {
    // g_get_user_data_dir follows XDG_DATA_HOME, else ~/.local/share.
    return g_get_user_data_dir();
}

// Cookies are kept with the rest of the web views' data, so that a page's login outlives the launch.
// The engine writes each persistent cookie as it changes, so a signal loses none; session cookies
// are never written and end with the launch. Only the file's name is passed here: the network process
// opens and reads the store, so start-up does no file work for it on the UI thread.
void keep_cookies(WebKitWebsiteDataManager* manager, std::string const& data_directory) {
    auto store = data_directory + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 store.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

// Made private before the engine first writes there; a folder that cannot be is still used.
void prepare_private_folder(std::string const& path) {
    if (auto kept = keep_folder_private(path); !kept) std::fprintf(stderr, "[webshell] %s\n", kept.error().c_str());
}

GObjectPtr<GdkPixbuf> make_icon(AppContext const& context) {
    if (!context.default_window_icon) return nullptr;
    auto const& icon = *context.default_window_icon;
    auto bytes = GBytesPtr(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                           int(icon.height), int(icon.width) * 4));
}

} // namespace

AppCore::AppCore() = default;
AppCore::~AppCore() = default;

std::expected<void, std::string> init_web_context(App const& app, std::shared_ptr<AppCore> core_ptr) {
    auto& core = core_of(app);
    auto base = data_home() + "/" + core.context.settings.identifier;
    auto cache = std::string(g_get_user_cache_dir()) + "/" + core.context.settings.identifier;
    prepare_private_folder(base);
    prepare_private_folder(cache);
    auto manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                                  "base-data-directory", base.c_str(),
                                                                  "base-cache-directory", cache.c_str(),
                                                                  nullptr)));
    keep_cookies(manager.get(), base);
    core.web_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    register_local_scheme(app);
    core.ipc = std::make_unique<IpcTransport>(std::move(core_ptr));
    core.default_icon = make_icon(core.context);
    return {};
}

} // namespace webshell::detail
