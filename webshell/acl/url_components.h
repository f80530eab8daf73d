#pragma once
// The eight components of an absolute URL as the WHATWG URL Standard serialises them, which is
// what a URL pattern is matched against. The parser follows the standard's basic URL parser for
// absolute URLs without a base, with one limit: hosts are taken in ASCII only. A host that holds
// non-ASCII text (after percent-decoding) would need IDNA processing and fails to parse, which for
// an access check means "no match".
//
// What the standard does and this parser does too: leading and trailing C0 controls and spaces are
// trimmed and tabs and newlines dropped; the scheme is lower-cased; for special schemes "\" counts
// as "/", any run of slashes may start the authority, a domain is lower-cased and percent-decoded,
// a domain that ends in a number is read as IPv4 in any of its forms ("127.1", "0x7f.0.0.1",
// "2130706433"), IPv6 hosts are normalised ("[0:0::1]" gives "[::1]"), the scheme's default port is
// dropped ("http://h:80" has an empty port), "." and ".." path segments are resolved, and the
// userinfo, path, query and fragment are percent-encoded with their encode sets.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

struct UrlComponents {
    std::string protocol; // the scheme, lower case, without ":"
    std::string username;
    std::string password;
    std::string hostname; // "" when the URL has no host; IPv6 in brackets
    std::string port;     // "" when absent or the scheme's default
    std::string pathname;
    std::string search; // without "?"
    std::string hash;   // without "#"

    // An empty component and a missing one match alike; only the URL's serialisation tells them apart
    // ("foo:/x" from "foo:///x", "http://h/" from "http://h/?").
    bool has_host = false;
    bool has_search = false;
    bool has_hash = false;

    bool special() const;
};

// The error says why the input is not a URL: a short text such as "missing scheme" or
// `invalid port "99999"`.
std::expected<UrlComponents, std::string> parse_url_components(std::string_view input);

// The scheme's default port, for the special schemes that have one ("http" gives "80").
std::optional<std::string_view> default_port_of(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Percent-encoding as the URL parser applies it to each component; also used to bring the fixed
// text of a pattern into the form that parsed URLs have.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };
std::string percent_encode(std::string_view text, EncodeSet set);

} // namespace webshell
