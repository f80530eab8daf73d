#include "src/main/bridge_script.h"

#include <cstddef>

namespace torvelin {
namespace {

// The template is src/main/bridge.js itself, turned into a raw string literal by the build.
constexpr std::string_view template_text =
#include "bridge.js.inc"
    ;

constexpr std::size_t count_placeholders(std::string_view text)
{
    std::size_t count = 0;
    for (auto at = text.find(bridge_token_placeholder); at != std::string_view::npos;
         at = text.find(bridge_token_placeholder, at + bridge_token_placeholder.size())) {
        ++count;
    }
    return count;
}

// The placeholder must not appear in a comment either, or the token would land there too.
static_assert(count_placeholders(template_text) == 2,
              "the bridge template must hold exactly two token insertion points");

} // namespace

std::string bridge_script(std::string_view shell_token)
{
    std::string script;
    script.reserve(template_text.size() + 2 * shell_token.size());
    std::size_t from = 0;
    for (auto at = template_text.find(bridge_token_placeholder); at != std::string_view::npos;
         at = template_text.find(bridge_token_placeholder, from)) {
        script.append(template_text.substr(from, at - from));
        script.append(shell_token);
        from = at + bridge_token_placeholder.size();
    }
    script.append(template_text.substr(from));
    return script;
}

std::string_view bridge_script_template()
{
    return template_text;
}

} // namespace torvelin
