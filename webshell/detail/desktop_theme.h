#pragma once
// Whether the desktop wants light or dark windows. The desktop portal's colour-scheme setting
// speaks for the whole desktop, whatever GTK theme is installed, so it is asked first; GTK's own
// settings answer when no portal answers or the user has no preference. The portal is asked over
// the session bus without blocking, within a bounded time, and the answer comes on the UI thread.

#include "webshell/detail/internal.h"
#include <functional>
#include <optional>

namespace webshell::detail {

enum class Theme { Light, Dark };

// Calls `done` once with the desktop's theme, or with nothing when GTK has no settings either.
// Main thread.
void read_desktop_theme(std::function<void(std::optional<Theme>)> done);

} // namespace webshell::detail
