#include "webshell/detail/warm_web_process.h"

namespace webshell::detail {

WarmWebProcess::WarmWebProcess(WebKitWebContext* context) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    // A widget starts with a floating reference; the view is never put in a container, so it is owned here.
    m_view = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    m_terminated_handler =
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated_cb), this);
    webkit_web_view_load_uri(view, "about:blank");
}

WarmWebProcess::~WarmWebProcess() {
    g_signal_handler_disconnect(m_view.get(), m_terminated_handler);
    gtk_widget_destroy(GTK_WIDGET(m_view.get()));
}

WebKitWebView* WarmWebProcess::related_view() const { return m_ended ? nullptr : m_view.get(); }

void WarmWebProcess::on_web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<WarmWebProcess*>(data)->m_ended = true;
}

} // namespace webshell::detail
