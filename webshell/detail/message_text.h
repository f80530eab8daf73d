#pragma once
// A message dialog's text kept within the screen: it wraps at any character when a word is too long
// for a line, scrolls when it is taller than half the screen, and can be selected and copied.

#include "webshell/detail/internal.h"
#include <gtk/gtk.h>

namespace webshell::detail {

// Before the dialog is shown.
void fit_message_text(GtkMessageDialog* dialog);

} // namespace webshell::detail
