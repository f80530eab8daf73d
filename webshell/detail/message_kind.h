#pragma once

#include "webshell/dialog.h"

#include <gtk/gtk.h>

namespace webshell::detail {

GtkMessageType gtk_message_type(MessageKind kind);

} // namespace webshell::detail
