// The web-view group: where the web views are, and the developer tools. Every window holds exactly
// one web view, labelled like its window. Positions (within the window) and sizes are physical pixels.
#include "webshell/detail/app_core.h"
#include "webshell/detail/command_groups.h"
#include "webshell/detail/window_lookup.h"

namespace webshell::detail {
namespace {

using Json = nlohmann::json;

// The web view named by the optional "label" argument, else the caller's.
std::expected<WindowEntry, std::string> target_view(App const& app, Invoke const& call) {
    auto label = TRY(call.optional_string("label"));
    return target_webview(app, label.value_or(call.message.webview_label));
}

Json all_webviews(App const& app) {
    Json views = Json::array();
    for (auto const& [label, entry] : detail::core_of(app).windows) views.push_back({{"label", label}, {"windowLabel", label}});
    return views;
}

Json position(WindowEntry const& entry) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(entry.view), GTK_WIDGET(entry.window), 0, 0, &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry.view));
    return {{"x", x * scale}, {"y", y * scale}};
}

Json size(WindowEntry const& entry) {
    auto* widget = GTK_WIDGET(entry.view);
    int scale = gtk_widget_get_scale_factor(widget);
    return {{"width", gtk_widget_get_allocated_width(widget) * scale},
            {"height", gtk_widget_get_allocated_height(widget) * scale}};
}

// The inspector needs the developer extras, which stay off until a page first asks for the tools.
Json toggle_devtools(WindowEntry const& entry) {
    auto* settings = webkit_web_view_get_settings(entry.view);
    if (!webkit_settings_get_enable_developer_extras(settings))
        webkit_settings_set_enable_developer_extras(settings, TRUE);
    auto* inspector = webkit_web_view_get_inspector(entry.view);
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return nullptr;
}

} // namespace

// Only these four pass the access rules; the others are not served.
bool handle_webview_group(App const& app, std::string_view command, Invoke& call) {
    using Reader = Json (*)(WindowEntry const&);
    Reader read = command == "webview_position"         ? position
                  : command == "webview_size"           ? size
                  : command == "internal_toggle_devtools" ? toggle_devtools
                                                          : nullptr;
    if (command == "get_all_webviews") {
        call.resolver.resolve(all_webviews(app));
        return true;
    }
    if (!read) return false;
    auto entry = target_view(app, call);
    if (!entry) call.resolver.reject(entry.error());
    else call.resolver.resolve(read(*entry));
    return true;
}

} // namespace webshell::detail
