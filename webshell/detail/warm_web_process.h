#pragma once
// A web process started ahead of the window that will use it.
//
// Starting a web process is most of what a first window costs before its page can load. A program
// that knows a window will come, but not yet what it will show, can have the process started while
// it waits: a hidden web view, never put in a window, loads an empty document, which makes the
// engine start its web process (and the network process that the web process talks to). The window
// then creates its view as the hidden view's related view, the one way two views share a web
// process, and lets the hidden view go once its own first load has been asked for: from then on its
// page keeps the process alive. A process that ended before the window came is not used; the window
// starts its own, as it would have without any of this.

#include "webshell/detail/internal.h"

#include "webshell/detail/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace webshell::detail {

class WarmWebProcess {
public:
    // Main thread. Starts the process in `context` at once; the load runs on the main loop.
    explicit WarmWebProcess(WebKitWebContext* context);
    ~WarmWebProcess();
    WarmWebProcess(WarmWebProcess const&) = delete;
    WarmWebProcess& operator=(WarmWebProcess const&) = delete;

    // The view that a new view should be related to, or null once its process has ended.
    WebKitWebView* related_view() const;

private:
    static void on_web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);

    GObjectPtr<WebKitWebView> m_view;
    gulong m_terminated_handler = 0;
    bool m_ended = false;
};

} // namespace webshell::detail
