#pragma once
// The bridge script: the page side of the shell, injected into the main frame of every window the
// shell opens. Its source is src/main/bridge.js, compiled in as text so that the binary needs no
// file at run time.

#include <string>
#include <string_view>

namespace torvelin {

// Stands in the template at the two places that receive the shell token: the bridge object's
// `token` member and the value of the "X-TORVELIN-Shell-Token" request header.
inline constexpr std::string_view bridge_token_placeholder = "__TORVELIN_SHELL_TOKEN__";

// The template with both insertion points filled with the token, inserted as is: the token is
// 64 lower-case hexadecimal digits, which need no escaping inside a JavaScript string.
std::string bridge_script(std::string_view shell_token);

// The unformatted template, byte for byte the content of src/main/bridge.js.
std::string_view bridge_script_template();

} // namespace torvelin
