#pragma once
// Finding a window by its label. Every window holds exactly one web view, labelled like its window,
// so the same lookup finds a web view. Main thread only, like the windows.
//
// There is one lookup and one result for a window that is not there (none); the texts below are
// how the commands that need a window say so to the page.

#include "webshell/detail/internal.h"

#include "webshell/app.h"
#include "webshell/detail/app_core.h"

#include <expected>
#include <optional>
#include <string>

namespace webshell::detail {

// None for a label that was never opened or whose window is closed.
std::optional<WindowEntry> find_window(App const& app, std::string const& label);

// A command's target window: none is "window `<label>` not found".
std::expected<WindowEntry, std::string> target_window(App const& app, std::string const& label);
// A command's target web view: none is "webview `<label>` not found".
std::expected<WindowEntry, std::string> target_webview(App const& app, std::string const& label);
// The web view that made a call: none is "the calling window is gone".
std::expected<WebKitWebView*, std::string> calling_view(App const& app, Invoke const& call);

} // namespace webshell::detail
