#pragma once
// Menu accelerators as pages write them ("CmdOrCtrl+Shift+Q", "Alt+F4", "Ctrl+Plus"), turned into
// GTK's accelerator notation ("<Primary><Shift>q"). Pure text work, so that it can be checked alone.

#include "webshell/detail/internal.h"
#include <expected>
#include <string>
#include <string_view>

namespace webshell::detail {

// Modifiers and key names are case-insensitive; exactly one key comes last, after any modifiers.
// "Cmd"/"Super"/"Meta" are the Super key here, "CmdOrCtrl" the platform's primary modifier (Control).
std::expected<std::string, std::string> gtk_accelerator_of(std::string_view text);

} // namespace webshell::detail
