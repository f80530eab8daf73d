/*
 * Keeps each web view's latest button press as object data so that a later drag request can start
 * a window move from it. The press handler stores a copy, the release handler drops it, and
 * begin_move_from_press uses it up. Replacing or clearing the data frees the copied event through
 * its destroy function.
 */
#include "webshell/detail/window_drag.h"

#include "webshell/detail/glib_ptr.h"

namespace webshell::detail {
namespace {

constexpr const char* HELD_PRESS = "webshell-held-press";

// Returns FALSE so that the web view still gets every press and release.
gboolean on_button_press_cb(GtkWidget* view, GdkEvent* event, gpointer) {
    // Double and triple clicks arrive as their own event types, so they leave the first press in
    // place.
    if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS) return FALSE;
    auto held = hand_over(GOwned<GdkEvent, gdk_event_free>(gdk_event_copy(event)));
    g_object_set_data_full(G_OBJECT(view), HELD_PRESS, held.data, held.destroy);
    return FALSE;
}

gboolean on_button_release_cb(GtkWidget* view, GdkEvent*, gpointer) {
    g_object_set_data(G_OBJECT(view), HELD_PRESS, nullptr);
    return FALSE;
}

} // namespace

void track_button_presses(WebKitWebView* view) {
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press_cb), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release_cb), nullptr);
}

std::expected<void, std::string> begin_move_from_press(GtkWindow* window, WebKitWebView* view) {
    auto* press = static_cast<GdkEvent*>(g_object_get_data(G_OBJECT(view), HELD_PRESS));
    if (!press) return std::unexpected("no pointer button is held down on the window");
    guint button = 0;
    double x = 0, y = 0;
    gdk_event_get_button(press, &button);
    // Root coordinates are screen positions, which the window manager needs to anchor the move.
    gdk_event_get_root_coords(press, &x, &y);
    gtk_window_begin_move_drag(window, int(button), int(x), int(y), gdk_event_get_time(press));
    // The window manager has the pointer now; its release never reaches the view.
    g_object_set_data(G_OBJECT(view), HELD_PRESS, nullptr);
    return {};
}

} // namespace webshell::detail
