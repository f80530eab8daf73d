#pragma once
// The answer a refused call gets. Apart from the authority so that code built without the full
// access-control tables (the IPC request decision, its fuzz target) can use it.

#include <string>
#include <string_view>

namespace webshell {

// `key` is the command key as the page sent it.
inline std::string refusal_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

} // namespace webshell
