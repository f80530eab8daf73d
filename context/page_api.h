#pragma once
// The script interfaces that every page of the application gets: the window shell's global script
// API first, then the dialog, notification and opener services' namespaces, which attach themselves
// to it. They only call commands over the window shell's IPC; the access rules decide what passes.

#include <string_view>
#include <vector>

namespace torvelin {

// The four scripts, in the order in which they must run; the texts live in read-only data.
std::vector<std::string_view> plugin_api_scripts();

} // namespace torvelin
