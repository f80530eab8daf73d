#include "webshell/acl/authority.h"
#include "webshell/acl/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using webshell::UrlComponent;
using webshell::UrlPattern;

UrlPattern compiled(std::string_view text) {
    auto pattern = UrlPattern::compile(text);
    if (!pattern)
        ADD_FAILURE() << pattern.error();
    return pattern.value();
}

// One character per loopback pattern, in their order ("http://127.0.0.1:*", "http://127.0.0.1:*/*",
// "http://localhost:*", "http://localhost:*/*"): '1' when the URL Pattern standard matches.
struct LoopbackCase {
    std::string_view url;
    std::string_view expected;
    std::string_view why;
};

LoopbackCase const loopback_cases[] = {
    {"http://127.0.0.1:42131", "1100", "the kernel's origin; its path '/' fits both an omitted path and '/*'"},
    {"http://127.0.0.1:42131/", "1100", "same URL"},
    {"http://127.0.0.1:42131/?shell_token=00ff", "1100", "query is left out of every pattern"},
    {"http://127.0.0.1:1/a/b?x#y", "1100", "any path, query and fragment"},
    {"http://127.0.0.1", "1100", "no port: the port is '', which '*' matches"},
    {"http://127.0.0.1:80", "1100", "the default port is dropped, port ''"},
    {"http://127.0.0.1:0080", "1100", "leading zeros: port 80, dropped"},
    {"http://127.0.0.1:65535", "1100", "highest port"},
    {"http://127.0.0.1:65536", "0000", "port out of range: no URL"},
    {"http://127.0.0.1:8x", "0000", "port not a number: no URL"},
    {"https://127.0.0.1:42131", "0000", "protocol is the fixed text 'http'"},
    {"ws://127.0.0.1:42131", "0000", "another protocol"},
    {"http://127.0.0.2:42131", "0000", "another loopback address is another hostname"},
    {"http://[::1]:42131", "0000", "the IPv6 loopback host is '[::1]'"},
    {"http://[::ffff:127.0.0.1]:1", "0000", "an IPv4-mapped IPv6 host is '[::ffff:7f00:1]'"},
    {"http://192.168.1.10:42131", "0000", "LAN address"},
    {"http://0.0.0.0:1", "0000", "the unspecified address"},
    {"http://localhost:8080", "0011", "localhost, any port"},
    {"http://localhost:8080/x", "0011", "localhost, any path"},
    {"http://localhost", "0011", "localhost, default port"},
    {"http://LOCALHOST:1", "0011", "a domain is lower-cased"},
    {"HTTP://LocalHost:1/", "0011", "so is the scheme"},
    {"http://localhost.:1", "0000", "the trailing dot stays in the hostname"},
    {"http://sub.localhost:1", "0000", "the hostname must equal 'localhost'"},
    {"http://user:pw@127.0.0.1:42131", "1100", "username and password are left out: wildcards"},
    {"http://127.0.0.1.evil.com:1", "0000", "the hostname must equal, not begin with, 127.0.0.1"},
    {"http://evil.com/127.0.0.1:1", "0000", "127.0.0.1 in the path"},
    {"http://127.0.0.1:42131@evil.com", "0000", "credentials '127.0.0.1' and '42131'; the host is evil.com"},
    {"http://evil.com#@127.0.0.1:1", "0000", "127.0.0.1 in the fragment"},
    {"http://evil.com\\@127.0.0.1:1", "0000", "'\\' ends an http authority; the host is evil.com"},
    {"http://127.1:5", "1100", "IPv4 shorthand for 127.0.0.1"},
    {"http://2130706433:5", "1100", "IPv4 as one number"},
    {"http://0x7f.0.0.1:5", "1100", "IPv4 with a hexadecimal part"},
    {"http://0177.0.0.1:5", "1100", "IPv4 with an octal part"},
    {"http://127.0.0.%31:5", "1100", "a host is percent-decoded"},
    {"http://127.0.0.256:5", "0000", "an IPv4 part above 255: no URL"},
    {"http:127.0.0.1:5", "1100", "an http URL needs no slashes before its authority"},
    {"http:///127.0.0.1:5", "1100", "nor minds extra ones"},
    {" http://127.0.0.1:5\n", "1100", "leading and trailing spaces and controls are trimmed"},
    {"http://127.0.0.1:5/a b/../c", "1100", "path normalised and encoded: '/c'"},
    {"127.0.0.1:42131", "0000", "no scheme: no absolute URL"},
    {"localhost:42131", "0000", "the scheme 'localhost' with the path '42131'"},
    {"null", "0000", "an opaque origin's text is no URL"},
    {"", "0000", "empty"},
    {"http://", "0000", "an http URL needs a host"},
    {"file:///etc/passwd", "0000", "file scheme"},
};

TEST(UrlPatternLoopback, EachUrlMatchesExactlyTheExpectedPatterns) {
    std::vector<UrlPattern> patterns;
    for (auto text : webshell::LoopbackOriginPatterns)
        patterns.push_back(compiled(text));
    for (auto const& c : loopback_cases) {
        std::string got;
        for (auto const& pattern : patterns)
            got += pattern.matches(c.url) ? '1' : '0';
        EXPECT_EQ(got, c.expected) << "URL \"" << c.url << "\": " << c.why;
    }
}

TEST(UrlPatternLoopback, OmittedComponentsBecomeWildcards) {
    auto const authority_only = compiled("http://127.0.0.1:*");
    auto const with_path = compiled("http://127.0.0.1:*/*");
    for (auto which : {UrlComponent::Username, UrlComponent::Password, UrlComponent::Port, UrlComponent::Search,
                       UrlComponent::Hash}) {
        EXPECT_EQ(authority_only.component(which), "*");
        EXPECT_EQ(with_path.component(which), "*");
    }
    EXPECT_EQ(authority_only.component(UrlComponent::Pathname), "*");
    EXPECT_EQ(with_path.component(UrlComponent::Pathname), "/*");
    EXPECT_EQ(authority_only.component(UrlComponent::Protocol), "http");
    EXPECT_EQ(authority_only.component(UrlComponent::Hostname), "127.0.0.1");
}

struct ComponentCase {
    std::string_view pattern;
    UrlComponent component;
    std::string_view expected;
};

TEST(UrlPattern, ConstructorStringRules) {
    ComponentCase const cases[] = {
        {"http://h", UrlComponent::Port, ""},    // a hostname without a port: default port only
        {"http://h:80", UrlComponent::Port, ""}, // the default port is written ''
        {"https://h:443/", UrlComponent::Port, ""},
        {"http://h:8080", UrlComponent::Port, "8080"},
        {"http://h", UrlComponent::Pathname, "*"},
        {"http://h?q", UrlComponent::Pathname, "/"}, // skipping to the query fills in the path
        {"foo://h?q", UrlComponent::Pathname, ""},   // ...which is '' for a non-special scheme
        {"http://h/p#x", UrlComponent::Search, ""},  // skipping to the fragment fills in the query
        {"http://h/p", UrlComponent::Search, "*"},
        {"mailto:*", UrlComponent::Hostname, ""}, // no authority: hostname '' and port ''
        {"mailto:*", UrlComponent::Port, ""},
        {"mailto:*", UrlComponent::Pathname, "*"},
        {"http:h:*", UrlComponent::Hostname, "h"}, // a special scheme needs no "//"
        {"HTTP://Host.Example:*", UrlComponent::Protocol, "http"},
        {"HTTP://Host.Example:*", UrlComponent::Hostname, "host.example"},
        {"http://u:p@h", UrlComponent::Username, "u"},
        {"http://u:p@h", UrlComponent::Password, "p"},
        {"http://h/a b", UrlComponent::Pathname, "/a%20b"},
        {"http://h/\\*", UrlComponent::Pathname, "/\\*"}, // an escaped star is a character
        {"http://h/a**b", UrlComponent::Pathname, "/a*b"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(compiled(c.pattern).component(c.component), c.expected)
            << c.pattern << " component " << static_cast<int>(c.component);
}

struct MatchCase {
    std::string_view pattern;
    std::string_view url;
    bool expected;
};

TEST(UrlPattern, Matching) {
    MatchCase const cases[] = {
        {"http://h", "http://h/x", true},
        {"http://h", "http://h:80/", true},
        {"http://h", "http://h:8080/", false},
        {"http://*.example.com:*", "http://a.b.example.com:1", true},
        {"http://*.example.com:*", "http://example.com:1", false},
        {"http://h/a/*", "http://h/a/b/c", true},
        {"http://h/a/*", "http://h/a/", true},
        {"http://h/a/*", "http://h/a", false},
        {"http://h/a/*/c", "http://h/a/x/y/c", true},
        {"http://h/a/*/c", "http://h/a/c", false},
        {"http://h/*.js", "http://h/x.js", true},
        {"http://h/*.js", "http://h/x.jsx", false},
        {"http://h/*a*a", "http://h/a", false},
        {"http://h/*a*a", "http://h/xaya", true},
        {"http://h/\\*", "http://h/*", true},
        {"http://h/\\*", "http://h/x", false},
        {"http://h/p?x=1", "http://h/p?x=1#f", true},
        {"http://h/p?x=1", "http://h/p?x=2", false},
        {"http://h/p#f", "http://h/p#f", true},
        {"http://h/p#f", "http://h/p?q#f", false},
        {"http://u:*@h", "http://u:pw@h", true},
        {"http://u:*@h", "http://h", false},
        {"http://h/a b", "http://h/a%20b", true},
        {"http://[\\:\\:1]:*", "http://[0:0::1]:5", true},
        {"mailto:*", "mailto:a@b.example", true},
        {"mailto:*", "http://h", false},
        {"*://h:*", "ftp://h:21", true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(compiled(c.pattern).matches(c.url), c.expected) << c.pattern << " vs " << c.url;
}

TEST(UrlPattern, RefusesSyntaxItDoesNotSupport) {
    std::string_view const cases[] = {
        "",
        "/path",       // no protocol, and there is no base URL
        "127.0.0.1:*", // a protocol begins with a letter
        "ht tp://h",
        "http://h/:id",   // named group
        "http://h/(a|b)", // regular-expression group
        "http://h/{a}",   // group
        "http://h/a+",    // modifier
        "http://h/*?",    // modifier after the wildcard
        "http://h:*?x",
        "http://h:8o",    // a port is digits
        "http://[::1]:*", // ":" must be escaped in a hostname
        "http://h/a\\",   // lone escape
    };
    for (auto text : cases)
        EXPECT_FALSE(UrlPattern::compile(text).has_value()) << text;
}

// What the URL parser hands the matcher, component by component.
struct ParseCase {
    std::string_view url;
    webshell::UrlComponents expected;
};

TEST(UrlComponents, ParseLikeTheUrlStandard) {
    ParseCase const cases[] = {
        {"HTTP://User:Pw@LocalHost:8080/a/b?q=1#f", {"http", "User", "Pw", "localhost", "8080", "/a/b", "q=1", "f"}},
        {"http://h", {"http", "", "", "h", "", "/", "", ""}},
        {"https://h:443", {"https", "", "", "h", "", "/", "", ""}},
        {"https://h:80", {"https", "", "", "h", "80", "/", "", ""}},
        {"http://a@b@h", {"http", "a%40b", "", "h", "", "/", "", ""}},
        {"http://[0:0::1]:5", {"http", "", "", "[::1]", "5", "/", "", ""}},
        {"http://[::ffff:127.0.0.1]", {"http", "", "", "[::ffff:7f00:1]", "", "/", "", ""}},
        {"http://[1:0:0:2:0:0:0:3]", {"http", "", "", "[1:0:0:2::3]", "", "/", "", ""}},
        {"http://[1::]", {"http", "", "", "[1::]", "", "/", "", ""}},
        {"http://h/a/./b/../c", {"http", "", "", "h", "", "/a/c", "", ""}},
        {"http://h/a/..", {"http", "", "", "h", "", "/", "", ""}},
        {"http://h/%2e%2E/x/.", {"http", "", "", "h", "", "/x/", "", ""}},
        {"http://h\\a\\b", {"http", "", "", "h", "", "/a/b", "", ""}},
        {"http://h/a b?c d'#e f", {"http", "", "", "h", "", "/a%20b", "c%20d%27", "e%20f"}},
        {"http://h/?#", {"http", "", "", "h", "", "/", "", ""}},
        {"foo://H:1/x y", {"foo", "", "", "H", "1", "/x%20y", "", ""}}, // an opaque host keeps its case
        {"foo://h", {"foo", "", "", "h", "", "", "", ""}},
        {"mailto:A b?x", {"mailto", "", "", "", "", "A b", "x", ""}},
        {"file://localhost/etc/x", {"file", "", "", "", "", "/etc/x", "", ""}},
    };
    for (auto const& c : cases) {
        auto const parsed = webshell::parse_url_components(c.url);
        ASSERT_TRUE(parsed) << c.url;
        auto const& e = c.expected;
        EXPECT_EQ(std::vector<std::string>({parsed->protocol, parsed->username, parsed->password, parsed->hostname,
                                            parsed->port, parsed->pathname, parsed->search, parsed->hash}),
                  std::vector<std::string>(
                      {e.protocol, e.username, e.password, e.hostname, e.port, e.pathname, e.search, e.hash}))
            << c.url;
    }
    for (std::string_view bad : {"http://h:99999", "http://[::1", "http://[1::2::3]", "http://[g::1]", "http://a b",
                                 "http://h%2fx", "http://\xC3\xA9.example", "foo://:1", "http://u@", "1http://h"})
        EXPECT_FALSE(webshell::parse_url_components(bad)) << bad;
}

TEST(UrlPattern, KeepsItsText) {
    EXPECT_EQ(compiled("http://localhost:*/*").text(), "http://localhost:*/*");
}

} // namespace
