#pragma once
// Page-origin patterns in the syntax of the WHATWG URL Pattern standard, to the extent the access
// rules use it: a pattern string such as "http://127.0.0.1:*" or "http://localhost:*/*" whose
// components hold fixed text and "*" wildcards ("\" escapes the next character).
//
// How a pattern string becomes eight component patterns follows the standard's constructor-string
// rules (for a string without a base URL):
// - A component the string does not reach is a wildcard "*". So "http://127.0.0.1:*" has the
//   pathname, search and hash "*", and its username and password are "*" as well: a pattern without
//   "@" says nothing about credentials.
// - A hostname without a port gives the port "" (only the scheme's default port), so "http://h"
//   does not match "http://h:8080"; hence the ":*" in the loopback patterns.
// - Moving on to "?" or "#" fills the components skipped on the way with their empty form: the
//   pathname "/" for special schemes ("" otherwise), and the search "" before a hash.
// - The default port of a special scheme is written as "" ("http://h:80" equals "http://h").
// - Without "//", a special scheme goes straight to the authority; any other goes to the path.
// Within a component "*" matches any run of characters, the empty one included; the rest must equal
// the URL's component exactly, after the same normalisation the URL parser applies (lower-case
// protocol and, for special schemes, hostname; percent-encoding of the other components).
//
// Named groups (":id"), regular-expression groups, "{...}" and the modifiers "?" and "+" are not
// supported: a pattern that uses them does not compile, rather than meaning something else.
//
// A URL is matched by parsing it with the URL Standard's rules (see url_components.h) and testing
// each component; a URL that does not parse matches nothing.

#include "webshell/acl/url_components.h"

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

enum class UrlComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };

class UrlPattern {
public:
    static std::expected<UrlPattern, std::string> compile(std::string_view pattern);

    bool matches(std::string_view url) const;
    bool matches(UrlComponents const& url) const;

    // The pattern as written.
    std::string const& text() const { return m_text; }
    // One component's pattern after the rules above, with "*" for a wildcard ("*" for an omitted part).
    std::string const& component(UrlComponent which) const;

    friend bool operator==(UrlPattern const& a, UrlPattern const& b) { return a.m_text == b.m_text; }

private:
    // Fixed pieces with a wildcard between each two: "a*b" is {"a", "b"}, "*" is {"", ""}.
    struct ComponentMatcher {
        std::string pattern;
        std::vector<std::string> pieces;
        bool matches(std::string_view value) const;
    };

    UrlPattern() = default;

    std::string m_text;
    std::array<ComponentMatcher, 8> m_components;

    friend class UrlPatternCompiler;
};

} // namespace webshell
