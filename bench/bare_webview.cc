// The baseline of the shell's benchmarks: the least a WebKitGTK program needs to show one page and
// answer a page's message. One window, one web view on the URL in argv[1], a "bench" message handler
// in the main world that answers every message with "pong"; it ends when its window is closed.
// The window has the shell's main-window size, so both render the same area.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace bare {
namespace {

constexpr const char* HANDLER = "bench";
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 860;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // The answer is made in the context of the message, as the page's world owns it.
    auto* pong = jsc_value_new_string(jsc_value_get_context(value), "pong");
    webkit_script_message_reply_return_value(reply, pong);
    g_object_unref(pong);
    return TRUE;
}

GtkWidget* make_view() {
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    // The view holds its own reference to the manager.
    auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    return view;
}

int run(const char* url) {
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
    gtk_window_set_default_size(GTK_WINDOW(window), WIDTH, HEIGHT);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    auto* view = make_view();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

} // namespace
} // namespace bare

int main(int argc, char** argv) {
    gtk_init(&argc, &argv); // takes out GTK's own options first
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    return bare::run(argv[1]);
}
