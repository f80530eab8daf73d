/*
 * Breaks an absolute URL into UrlComponents, filling one struct step by step. parse_url_components
 * preprocesses the input, takes the scheme, and cuts off the fragment and then the query. It hands
 * the rest to parse_body, which picks the file, opaque-path or authority form, while
 * parse_authority, parse_host and parse_path normalise credentials, host, port and path. protocol
 * is set first, because special(), the slash rules, the query encode set and default-port dropping
 * all read it. Each failure travels back as a short message string.
 */
#include "webshell/acl/url_components.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

namespace webshell {
namespace {

// Why the input is not a URL; success carries nothing.
using Step = std::expected<void, std::string>;

// Builds messages such as `invalid port "99999"`, quoting the offending text.
std::unexpected<std::string> refused(std::string_view what, std::string_view text) {
    return std::unexpected(std::string(what) + " \"" + std::string(text) + "\"");
}

// file is special but has no default port; default_port_of skips its empty entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> special_schemes{{
    {"ftp", "21"},
    {"file", ""},
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
}};

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Meaningful only for characters that pass is_ascii_hex.
int hex_value(char c) {
    if (is_ascii_digit(c))
        return c - '0';
    return to_lower(c) - 'a' + 10;
}

std::string lower_ascii(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        c = to_lower(c);
    return result;
}

// Bytes below space or above '~', every non-ASCII byte included, are encoded in each set; each set
// then adds its own ASCII characters, so C0Control alone leaves a space as it is.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    auto const in = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return in(" \"<>`");
    case EncodeSet::Query: return in(" \"#<>");
    case EncodeSet::SpecialQuery: return in(" \"#<>'");
    case EncodeSet::Path: return in(" \"#<>?^`{}");
    case EncodeSet::Userinfo: return in(" \"#<>?^`{}/:;=@[\\]|");
    }
    return true;
}

// The first step of the URL parser: trim C0 controls and spaces at both ends, drop tabs and newlines.
std::string preprocess(std::string_view raw) {
    // Every byte up to 0x20 counts, which is the C0 controls plus space; bytes of 0x80 and above
    // are kept.
    auto const trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!raw.empty() && trimmed(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && trimmed(raw.back()))
        raw.remove_suffix(1);
    std::string result;
    // Tabs and newlines are dropped anywhere, not only at the ends.
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r')
            result += c;
    return result;
}

std::optional<std::string> take_scheme(std::string_view& rest) {
    if (rest.empty() || !is_ascii_alpha(rest.front()))
        return std::nullopt;
    std::size_t end = 1;
    while (end < rest.size() && (is_ascii_alpha(rest[end]) || is_ascii_digit(rest[end]) || rest[end] == '+' ||
                                 rest[end] == '-' || rest[end] == '.'))
        ++end;
    if (end >= rest.size() || rest[end] != ':')
        return std::nullopt;
    auto scheme = lower_ascii(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    return scheme;
}

// ---- hosts ----------------------------------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    // A "0x" prefix selects hex and any other leading 0 octal, so "0x" alone gives 0 and "08" is
    // refused.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    // Anything at or above 2^40 is out of range for every part, so saturate there.
    constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char c : text) {
        bool const valid = radix == 16 ? is_ascii_hex(c) : (is_ascii_digit(c) && unsigned(c - '0') < radix);
        if (!valid)
            return std::nullopt;
        // Saturating keeps value * radix within 64 bits however long the digit string is.
        value = std::min(saturated, value * radix + static_cast<unsigned>(hex_value(c)));
    }
    return value;
}

// Always returns at least one part: "a." gives "a" and "", and "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1)
        parts.push_back(text.substr(start, dot - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto const last = parts.back();
    bool all_digits = !last.empty();
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(c);
    // The all-digits test catches parts like "09" that are no valid octal number, so such a domain
    // goes on to parse_ipv4 and fails there.
    return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view text) {
    auto parts = split_dots(text);
    // An empty part elsewhere, as in "1..2", fails parse_ipv4_number below.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto const number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into two pieces.
bool parse_ipv6_ipv4_tail(std::string_view text, std::size_t& at, Ipv6Address& address, std::size_t& piece) {
    if (piece > 6)
        return false;
    int numbers_seen = 0;
    while (at < text.size()) {
        if (numbers_seen > 0) {
            if (text[at] != '.' || numbers_seen >= 4)
                return false;
            ++at;
        }
        if (at >= text.size() || !is_ascii_digit(text[at]))
            return false;
        std::optional<unsigned> value;
        while (at < text.size() && is_ascii_digit(text[at])) {
            unsigned const digit = static_cast<unsigned>(text[at] - '0');
            // A digit after a leading 0, as in "01", is refused; a lone "0" passes.
            if (value == 0u)
                return false; // no leading zeros
            value = value ? *value * 10 + digit : digit;
            if (*value > 255)
                return false;
            ++at;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
            ++piece;
    }
    return numbers_seen == 4;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // A leading colon is valid only as "::"; compress then marks piece 1, and piece 0 stays zero.
    if (at < text.size() && text[at] == ':') {
        if (text.substr(0, 2) != "::")
            return std::nullopt;
        at += 2;
        compress = ++piece;
    }
    while (at < text.size()) {
        if (piece == 8)
            return std::nullopt;
        // A colon here is the second of a "::", since the code below consumes the colon after each
        // piece; a second "::" is refused.
        if (text[at] == ':') {
            if (compress)
                return std::nullopt;
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read; a fifth is neither ':' nor '.' and fails below.
        while (length < 4 && at < text.size() && is_ascii_hex(text[at])) {
            value = value * 16 + static_cast<unsigned>(hex_value(text[at]));
            ++at, ++length;
        }
        if (at < text.size() && text[at] == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read were decimal, so the tail parser rereads them from their start.
            at -= length;
            if (!parse_ipv6_ipv4_tail(text, at, address, piece))
                return std::nullopt;
            break;
        }
        if (at < text.size() && text[at] == ':') {
            // A single colon ending the text, as in "1::2:", is refused.
            if (++at >= text.size())
                return std::nullopt;
        } else if (at < text.size()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces written after the "::" to the end, leaving zeros between. For "1::2",
        // compress is 2 and the 2 sits in piece 2; one swap moves it to piece 7, giving
        // 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece - *compress;
        for (std::size_t index = 7; index != 0 && swaps > 0; --index, --swaps)
            std::swap(address[index], address[*compress + swaps - 1]);
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(Ipv6Address const& address) {
    // The first longest run of two or more zero pieces is written "::".
    std::optional<std::size_t> compress;
    // best starts at 1 and only a strictly longer run replaces it, so a lone zero piece is never
    // compressed, and of equal runs the first wins.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0)
            ++run;
        if (run > best)
            best = run, compress = i;
        i += run ? run : 1;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // Mid-address only one ':' is added, since the piece before wrote its trailing ':'.
            // For [0:0::1] the run starts at 0, "::" is written, i jumps to the last zero and "1"
            // follows: "[::1]".
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        std::string piece;
        // Lower-case hex without leading zeros; the empty test writes "0" for a zero piece.
        for (unsigned value = address[i]; value || piece.empty(); value >>= 4)
            piece.insert(piece.begin(), digits[value & 0xF]);
        out += piece;
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" not followed by two hex digits is kept as it is.
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool has_any_of(std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
}

// Code points that no host may hold; a domain also refuses C0 controls, "%" and DEL.
constexpr std::string_view forbidden_host_chars{"\0\t\n\r #/:<>?@[\\]^|", 17};

std::optional<std::string> parse_host(std::string_view text, bool special) {
    if (!text.empty() && text.front() == '[') {
        if (text.back() != ']')
            return std::nullopt;
        auto const address = parse_ipv6(text.substr(1, text.size() - 2));
        return address ? std::optional(serialize_ipv6(*address)) : std::nullopt;
    }
    // A non-special host is opaque: it is neither lower-cased nor decoded, only refused for
    // forbidden characters and C0-encoded.
    if (!special) {
        if (has_any_of(text, forbidden_host_chars))
            return std::nullopt;
        return percent_encode(text, EncodeSet::C0Control);
    }
    // Decoding comes before the checks, so "%41" becomes "a" and an encoded "%2F" is still
    // refused.
    auto const domain = lower_ascii(percent_decode(text));
    if (domain.empty())
        return std::nullopt;
    for (unsigned char c : domain)
        if (c < 0x20 || c >= 0x7F || c == '%')
            return std::nullopt; // non-ASCII needs IDNA, which is out of scope; control bytes are refused
    if (has_any_of(domain, forbidden_host_chars))
        return std::nullopt;
    if (ends_in_a_number(domain))
        return parse_ipv4(domain);
    return domain;
}

// ---- authority and path ---------------------------------------------------------------------------

bool is_slash(char c, bool special) {
    return c == '/' || (special && c == '\\');
}

Step parse_port(std::string_view text, UrlComponents& url) {
    // Checking after each digit stops the sum before it can overflow; to_string drops leading
    // zeros, so "0080" becomes "80" and is then cleared for http.
    unsigned long value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c))
            return refused("invalid port", text);
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535)
            return refused("port out of range", text);
    }
    url.port = text.empty() ? std::string() : std::to_string(value);
    if (default_port_of(url.protocol) == url.port)
        url.port.clear();
    return {};
}

Step parse_authority(std::string_view authority, UrlComponents& url) {
    bool const special = url.special();
    // The last "@" ends the credentials, so an "@" inside the userinfo stays there; the first ':'
    // of the userinfo splits username from password.
    auto const at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
        auto const userinfo = authority.substr(0, at_sign);
        auto const colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        authority.remove_prefix(at_sign + 1);
        if (authority.empty())
            return std::unexpected("missing host after the credentials");
    }
    // The port starts at the first ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    // Without the bracket tracking, the colons of an IPv6 host would be taken as the port.
    for (std::size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
        if (authority[i] == '[')
            in_brackets = true;
        else if (authority[i] == ']')
            in_brackets = false;
        else if (authority[i] == ':' && !in_brackets)
            colon = i;
    }
    auto const host_text = authority.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos))
        return std::unexpected("missing host");
    if (!host_text.empty()) {
        auto host = parse_host(host_text, special);
        if (!host)
            return refused("invalid host", host_text);
        url.hostname = std::move(*host);
    }
    if (colon == std::string_view::npos)
        return {};
    return parse_port(authority.substr(colon + 1), url);
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || lower_ascii(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
    auto const lower = lower_ascii(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A hierarchical path: segments split at "/" (and "\" for special schemes), "." and ".." resolved.
std::string parse_path(std::string_view text, bool special) {
    // A non-special empty path stays empty, while a special one becomes "/".
    if (text.empty() && !special)
        return {};
    if (!text.empty() && is_slash(text.front(), special))
        text.remove_prefix(1);
    std::vector<std::string> segments;
    for (;;) {
        std::size_t end = 0;
        while (end < text.size() && !is_slash(text[end], special))
            ++end;
        bool const last = end == text.size();
        auto const segment = text.substr(0, end);
        // ".." pops one segment if there is one; it and "." leave an empty last segment when they
        // end the path, so "/a/.." gives "/" and "/a/b/../c" gives "/a/c".
        if (is_double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, EncodeSet::Path));
        }
        if (last)
            break;
        text.remove_prefix(end + 1);
    }
    std::string pathname;
    for (auto const& segment : segments)
        pathname += "/" + segment;
    return pathname;
}

Step parse_file_body(std::string_view body, UrlComponents& url) {
    url.has_host = true;
    if (body.size() >= 2 && is_slash(body[0], true) && is_slash(body[1], true)) {
        body.remove_prefix(2);
        std::size_t end = 0;
        while (end < body.size() && !is_slash(body[end], true))
            ++end;
        if (end > 0) {
            auto host = parse_host(body.substr(0, end), true);
            if (!host)
                return refused("invalid host", body.substr(0, end));
            // localhost is stored as the empty host.
            url.hostname = *host == "localhost" ? std::string() : std::move(*host);
        }
        body.remove_prefix(end);
    }
    url.pathname = parse_path(body, true);
    return {};
}

Step parse_body(std::string_view body, UrlComponents& url) {
    if (url.protocol == "file")
        return parse_file_body(body, url);
    bool const special = url.special();
    // A non-special URL without "//" has no host; a path starting with "/" is still resolved, and
    // anything else is kept opaque.
    bool const has_authority = special || body.starts_with("//");
    if (!has_authority) {
        if (body.starts_with("/"))
            url.pathname = parse_path(body, false);
        else
            url.pathname = percent_encode(body, EncodeSet::C0Control); // an opaque path such as "mailto:"'s
        return {};
    }
    url.has_host = true;
    // A special URL's authority may follow any run of slashes; any other's follows exactly two.
    if (special) {
        while (!body.empty() && is_slash(body.front(), special))
            body.remove_prefix(1);
    } else {
        body.remove_prefix(2);
    }
    std::size_t end = 0;
    // The authority ends at the first slash ("\" too when special); the rest, slash included, is
    // the path.
    while (end < body.size() && !is_slash(body[end], special))
        ++end;
    if (auto authority = parse_authority(body.substr(0, end), url); !authority)
        return authority;
    url.pathname = parse_path(body.substr(end), special);
    return {};
}

} // namespace

bool is_special_scheme(std::string_view scheme) {
    for (auto const& [name, port] : special_schemes)
        if (name == scheme)
            return true;
    return false;
}

std::optional<std::string_view> default_port_of(std::string_view scheme) {
    for (auto const& [name, port] : special_schemes)
        if (name == scheme && !port.empty())
            return port;
    return std::nullopt;
}

bool UrlComponents::special() const {
    return is_special_scheme(protocol);
}

// Encoded bytes use upper-case hex, so a space becomes "%20".
std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (needs_encoding(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::expected<UrlComponents, std::string> parse_url_components(std::string_view raw) {
    auto const input = preprocess(raw);
    std::string_view rest = input;
    auto scheme = take_scheme(rest);
    if (!scheme)
        return std::unexpected("missing scheme");
    UrlComponents url;
    // protocol must be set before the query is encoded, since its encode set depends on special().
    url.protocol = std::move(*scheme);

    // The first "#" starts the fragment and the first "?" before it the query, in every kind of URL.
    auto const hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.has_hash = true;
        // The fragment is cut first, so a "?" inside it never starts the query.
        url.hash = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    auto const question = rest.find('?');
    if (question != std::string_view::npos) {
        url.has_search = true;
        url.search =
            percent_encode(rest.substr(question + 1), url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }
    if (auto body = parse_body(rest, url); !body)
        return std::unexpected(std::move(body.error()));
    return url;
}

} // namespace webshell
