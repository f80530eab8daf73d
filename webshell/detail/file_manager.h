#pragma once
// Asks the desktop's file manager (org.freedesktop.FileManager1 on the session bus) to show items
// selected in their folders. The call never waits on the calling thread: the answer comes back
// through the thread's main loop, so a file manager that is slow, or never answers, holds nothing
// but this one request, for at most FILE_MANAGER_TIMEOUT_MS.

#include "webshell/detail/internal.h"
#include <functional>
#include <string>
#include <vector>

namespace webshell::detail {

// A file manager that is started by the request itself needs a moment to claim its name; past this
// the caller gives up on it.
inline constexpr int FILE_MANAGER_TIMEOUT_MS = 5000;

// Main thread. `done` runs exactly once, later, on the main thread: true when the file manager took
// the request, false when there is none, it failed, or it did not answer in time.
void show_in_file_manager(std::vector<std::string> const& uris, std::function<void(bool shown)> done);

} // namespace webshell::detail
