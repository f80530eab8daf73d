#pragma once
// Keeps a window usable when its web process dies: the page is reloaded (its user scripts live on the
// view's content manager, so the new process gets them again), or, when it keeps dying, replaced by a
// short error page. Each decision is written to standard error as one progress line.

#include "webshell/detail/internal.h"
#include <webkit2/webkit2.h>

#include <string>

namespace webshell::detail {

// Main thread. The watch lives as long as the view.
void watch_web_process(WebKitWebView* view, std::string label);

} // namespace webshell::detail
