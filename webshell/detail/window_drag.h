#pragma once
// Moving a window by dragging its page. GTK starts a move only from a press of a pointer button,
// so each web view keeps a copy of its last press while the button stays down; the page's request
// to drag, which arrives a moment later over IPC, starts the move from that press.

#include "webshell/detail/internal.h"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <string>

namespace webshell::detail {

// Keeps the view's press of a button until its release. Main thread.
void track_button_presses(WebKitWebView* view);

// Starts a window-manager move of `window` from the press the view holds; an error when no button
// is down on the view. Main thread.
std::expected<void, std::string> begin_move_from_press(GtkWindow* window, WebKitWebView* view);

} // namespace webshell::detail
