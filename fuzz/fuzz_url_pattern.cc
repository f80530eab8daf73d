// Compiles the text before the first line feed as a URL pattern and matches the rest as a URL.
// Besides crashes and sanitizer reports it checks that the pattern text a pattern keeps compiles to
// the same components, and that a URL the pattern matches is one that parses.
#include "webshell/acl/url_pattern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::array ALL_COMPONENTS = {
    webshell::UrlComponent::Protocol, webshell::UrlComponent::Username, webshell::UrlComponent::Password,
    webshell::UrlComponent::Hostname, webshell::UrlComponent::Port,     webshell::UrlComponent::Pathname,
    webshell::UrlComponent::Search,   webshell::UrlComponent::Hash,
};

void check(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const split = input.find('\n');
    auto const pattern_text = input.substr(0, split);
    auto const url = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    auto const pattern = webshell::UrlPattern::compile(pattern_text);
    if (!pattern)
        return 0;
    auto const again = webshell::UrlPattern::compile(pattern->text());
    check(again.has_value());
    for (auto which : ALL_COMPONENTS)
        check(again->component(which) == pattern->component(which));

    if (pattern->matches(url))
        check(webshell::parse_url_components(url).has_value());
    return 0;
}
