/*
 * Looks up windows in the core's label-keyed map and turns a missing one into an error text. The
 * three lookups that return an expected value differ only in that text.
 */
#include "webshell/detail/window_lookup.h"

namespace webshell::detail {
namespace {

std::expected<WindowEntry, std::string> found_or(std::optional<WindowEntry> found, std::string missing) {
    if (!found) return std::unexpected(std::move(missing));
    return *found;
}

} // namespace

std::optional<WindowEntry> find_window(App const& app, std::string const& label) {
    auto const& windows = core_of(app).windows;
    auto found = windows.find(label);
    if (found == windows.end()) return std::nullopt;
    // The entry is returned by value, a copy rather than a reference into the map.
    return found->second;
}

std::expected<WindowEntry, std::string> target_window(App const& app, std::string const& label) {
    return found_or(find_window(app, label), "window `" + label + "` not found");
}

std::expected<WindowEntry, std::string> target_webview(App const& app, std::string const& label) {
    return found_or(find_window(app, label), "webview `" + label + "` not found");
}

std::expected<WebKitWebView*, std::string> calling_view(App const& app, Invoke const& call) {
    // The webview label finds the calling window, because each view is labelled like its window.
    auto entry = TRY(found_or(find_window(app, call.message.webview_label), "the calling window is gone"));
    return entry.view;
}

} // namespace webshell::detail
