#pragma once

#include <optional>
#include <string>

namespace torvelin {

// The value of an environment variable, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

} // namespace torvelin
