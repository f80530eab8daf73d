#pragma once
// The kernel's loopback addresses: the main window's page and the viewer pages are all the same
// shape, the kernel's port and a path on it, with the shell token as one more query parameter.

#include <cstdint>
#include <string>
#include <string_view>

namespace torvelin {

// "http://127.0.0.1:<port><path>" with "shell_token=<token>" appended after "?", or after "&" when
// the path already holds a "?". The path is taken as received, byte for byte: a "?" anywhere counts,
// even after a "#", and a "#" without one is followed by "?shell_token=".
std::string kernel_address(std::uint16_t port, std::string_view path, std::string_view token);

} // namespace torvelin
