#include "webshell/detail/web_context.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/ipc.h"
#include "webshell/detail/local_scheme.h"
#include "webshell/detail/warm_web_process.h"

namespace webshell::detail {
namespace {

std::string data_home() {
    // g_get_user_data_dir follows XDG_DATA_HOME, else ~/.local/share.
    return g_get_user_data_dir();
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
    auto manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                                  "base-data-directory", base.c_str(),
                                                                  "base-cache-directory", cache.c_str(),
                                                                  nullptr)));
    core.web_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    register_local_scheme(app);
    core.ipc = std::make_unique<IpcTransport>(std::move(core_ptr));
    core.default_icon = make_icon(core.context);
    return {};
}

} // namespace webshell::detail
