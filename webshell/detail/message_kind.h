/*
 * Declares a conversion from MessageKind to GTK's message type.
 */
#pragma once

#include "webshell/detail/internal.h"

#include "webshell/message_kind.h"

#include <gtk/gtk.h>

namespace webshell::detail {

GtkMessageType gtk_message_type(MessageKind kind);

} // namespace webshell::detail
