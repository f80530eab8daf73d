/*
 * Builds a kernel loopback URL by concatenation.
 */
#include "src/main/kernel/address.h"

namespace torvelin {

std::string kernel_address(std::uint16_t port, std::string_view path, std::string_view token) {
    // For example, "/view?id=3" takes "&shell_token=", while "/" takes "?shell_token=".
    auto separator = path.find('?') == std::string_view::npos ? "?" : "&";
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path) + separator + "shell_token=" +
           std::string(token);
}

} // namespace torvelin
