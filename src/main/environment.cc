/*
 * Reads an environment variable as text, hiding values that are not valid UTF-8.
 */
#include "src/main/environment.h"

#include "src/main/utf8.h"

#include <cstdlib>

namespace torvelin {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

} // namespace torvelin
