/*
 * Turns a pattern string into eight component matchers and tests URLs against them.
 * ConstructorStringSplitter cuts the string into raw per-component texts, with escapes kept. Its
 * callback compiles the protocol text early, because whether that protocol can match a special
 * scheme decides where a string without "//" goes and how skipped paths are filled.
 * UrlPatternCompiler then compiles each text into a ComponentMatcher of fixed pieces, with absent
 * texts taken as "*", and then rewrites an explicit default port. Matching parses the URL and
 * requires every component to match in the UrlComponent order.
 */
#include "webshell/acl/url_pattern.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace webshell {
namespace {

constexpr std::size_t component_count = 8;
// Characters that are written back with a "\" when a canonical character is copied into a
// component's displayed pattern, so that text still reads as a literal.
constexpr std::string_view syntax_chars = "*\\:(){}?+";

std::size_t index_of(UrlComponent which) {
    return static_cast<std::size_t>(which);
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts only lower-case letters, so canonical() lower-cases before asking.
bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

using ComponentTexts = std::array<std::optional<std::string>, component_count>;

// Splits a pattern string into its component pattern strings, following the states of the
// standard's constructor-string parser. Escapes stay in the texts; each component is compiled later.
class ConstructorStringSplitter {
public:
    explicit ConstructorStringSplitter(std::string_view pattern) : m_pattern(pattern) {}

    // `special_protocol` tells whether a protocol pattern text can match a special scheme.
    template <typename SpecialTest>
    std::expected<ComponentTexts, std::string> run(SpecialTest special_protocol) {
        auto const protocol_end = find(0, ":/?#");
        if (!protocol_end)
            return std::unexpected(protocol_end.error());
        // The protocol must be non-empty and end at an unescaped ":". "//h" fails because position
        // 0 is "/", and "h" fails because no stop character is found.
        if (*protocol_end == m_pattern.size() || m_pattern[*protocol_end] != ':' || *protocol_end == 0)
            return std::unexpected(std::string("has no protocol, which a pattern string needs"));
        auto const protocol = m_pattern.substr(0, *protocol_end);
        leave(State::Protocol, protocol);
        std::size_t at = *protocol_end + 1;

        auto const special = special_protocol(protocol);
        if (!special)
            return std::unexpected(special.error());
        // Without "//", a special protocol still goes on to the authority that starts right after
        // ":". Any other protocol goes straight to the path.
        if (m_pattern.substr(at).starts_with("//")) {
            at += 2;
        } else if (!*special) {
            return path_and_after(at, State::Protocol, *special);
        }
        auto const authority_end = find(at, "/?#");
        if (!authority_end)
            return std::unexpected(authority_end.error());
        auto const last = authority(at, *authority_end);
        return path_and_after(*authority_end, last, *special);
    }

private:
    enum class State { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };

    // Relies on State and UrlComponent declaring the same eight values in the same order.
    static UrlComponent component_of(State state) { return static_cast<UrlComponent>(static_cast<int>(state)); }

    // The first unescaped character of `stops` at or after `from`, or the end of the pattern. A "?"
    // right after a "*" would be a modifier of the wildcard, which is not supported.
    std::expected<std::size_t, std::string> find(std::size_t from, std::string_view stops) const {
        bool after_star = false;
        for (std::size_t i = from; i < m_pattern.size(); ++i) {
            char const c = m_pattern[i];
            if (c == '?' && after_star)
                return std::unexpected(std::string("uses a modifier after \"*\", which is not supported"));
            if (stops.find(c) != std::string_view::npos)
                return i;
            // A "\" clears the flag and skips the next character, so "\*?" is not treated as a
            // wildcard followed by a modifier.
            after_star = c == '*';
            if (c == '\\')
                ++i;
        }
        return m_pattern.size();
    }

    // The first unescaped character of `stops` in [from, end), or `end`.
    std::size_t find_within(std::size_t from, std::size_t end, std::string_view stops) const {
        for (std::size_t i = from; i < end; ++i) {
            if (stops.find(m_pattern[i]) != std::string_view::npos)
                return i;
            if (m_pattern[i] == '\\')
                ++i;
        }
        return end;
    }

    // The authority between `from` and `end`: [username[:password]@]hostname[:port]. The first "@"
    // ends the credentials. Returns the state it ends in.
    State authority(std::size_t from, std::size_t end) {
        auto const at_sign = find_within(from, end, "@");
        if (at_sign < end) {
            auto const colon = find_within(from, at_sign, ":");
            // With no ":" before the "@", colon equals at_sign, so the whole credential text is
            // the username and the password stays absent, which later means "*".
            leave(State::Username, m_pattern.substr(from, colon - from));
            if (colon < at_sign)
                leave(State::Password, m_pattern.substr(colon + 1, at_sign - colon - 1));
            from = at_sign + 1;
        }
        // The port starts at the first ":" outside "[...]".
        std::size_t colon = end;
        int brackets = 0;
        for (std::size_t i = from; i < end && colon == end; ++i) {
            if (m_pattern[i] == '\\')
                ++i;
            else if (m_pattern[i] == '[')
                ++brackets;
            else if (m_pattern[i] == ']')
                --brackets;
            else if (m_pattern[i] == ':' && brackets == 0)
                colon = i;
        }
        leave(State::Hostname, m_pattern.substr(from, colon - from));
        if (colon == end)
            return State::Hostname;
        leave(State::Port, m_pattern.substr(colon + 1, end - colon - 1));
        return State::Port;
    }

    std::expected<ComponentTexts, std::string> path_and_after(std::size_t at, State last, bool special) {
        if (at < m_pattern.size() && m_pattern[at] != '?' && m_pattern[at] != '#') {
            auto const end = find(at, "?#");
            if (!end)
                return std::unexpected(end.error());
            enter(last, State::Pathname, special);
            leave(State::Pathname, m_pattern.substr(at, *end - at));
            last = State::Pathname;
            at = *end;
        }
        if (at < m_pattern.size() && m_pattern[at] == '?') {
            auto const end = find(at + 1, "#");
            if (!end)
                return std::unexpected(end.error());
            enter(last, State::Search, special);
            leave(State::Search, m_pattern.substr(at + 1, *end - at - 1));
            last = State::Search;
            at = *end;
        }
        // Anything still left must start with "#", because both earlier find() calls stop only at
        // "?", "#" or the end, so substr(at + 1) drops the "#".
        if (at < m_pattern.size()) {
            enter(last, State::Hash, special);
            leave(State::Hash, m_pattern.substr(at + 1));
        }
        // A hostname without a port admits only the default port.
        if (text_of(State::Hostname) && !text_of(State::Port))
            text_of(State::Port) = "";
        return m_result;
    }

    void leave(State state, std::string_view text) { text_of(state) = std::string(text); }

    std::optional<std::string>& text_of(State state) { return m_result[index_of(component_of(state))]; }

    // What the standard fills in when the parser moves from `from` to `to`, skipping components.
    void enter(State from, State to, bool special) {
        // Reaching a later part straight from the protocol or credentials means the hostname was
        // never written, so it becomes "".
        bool const from_authority_start = from == State::Protocol || from == State::Username || from == State::Password;
        if (from_authority_start && !text_of(State::Hostname))
            text_of(State::Hostname) = "";
        bool const before_path = from != State::Pathname && from != State::Search && from != State::Hash;
        if (before_path && (to == State::Search || to == State::Hash) && !text_of(State::Pathname))
            text_of(State::Pathname) = special ? "/" : "";
        if (from != State::Search && from != State::Hash && to == State::Hash && !text_of(State::Search))
            text_of(State::Search) = "";
    }

    std::string_view m_pattern;
    ComponentTexts m_result;
};

} // namespace

class UrlPatternCompiler {
public:
    using Matcher = UrlPattern::ComponentMatcher;

    static std::expected<UrlPattern, std::string> compile(std::string_view text) {
        auto fail = [&](std::string const& reason) {
            // Every error from the splitter and compiler is prefixed here with the whole pattern
            // string.
            return std::unexpected("URL pattern \"" + std::string(text) + "\" " + reason);
        };
        auto const special_protocol = [](std::string_view protocol) -> std::expected<bool, std::string> {
            // The protocol's canonical form does not depend on `special`, so false is passed
            // before that answer is known.
            auto const matcher = component(protocol, UrlComponent::Protocol, false);
            if (!matcher)
                return std::unexpected(matcher.error());
            return matches_special_scheme(*matcher);
        };
        auto const texts = ConstructorStringSplitter(text).run(special_protocol);
        if (!texts)
            return fail(texts.error());

        UrlPattern pattern;
        pattern.m_text = std::string(text);
        auto protocol = component(texts->front().value_or("*"), UrlComponent::Protocol, false);
        if (!protocol)
            return fail(protocol.error());
        // Only a fixed first piece is checked. "*" or "*s" has an empty first piece and passes.
        if (!protocol->pieces.front().empty() && !is_ascii_alpha(protocol->pieces.front().front()))
            return fail("has a protocol that does not begin with a letter");
        // A protocol with a wildcard counts as special if it can match any special scheme, so "*"
        // and "http*" both do.
        bool const special = matches_special_scheme(*protocol);
        for (std::size_t i = 0; i < component_count; ++i) {
            // An absent text becomes "*", which compiles to the pieces {"", ""} and matches any
            // value.
            auto matcher = component((*texts)[i].value_or("*"), static_cast<UrlComponent>(i), special);
            if (!matcher)
                return fail(matcher.error());
            pattern.m_components[i] = std::move(*matcher);
        }
        drop_default_port(pattern);
        return pattern;
    }

private:
    static bool matches_special_scheme(Matcher const& protocol) {
        for (auto scheme : {"ftp", "file", "http", "https", "ws", "wss"})
            if (protocol.matches(scheme))
                return true;
        return false;
    }

    // "http://h:80" is the same pattern as "http://h".
    static void drop_default_port(UrlPattern& pattern) {
        auto const& protocol = pattern.m_components[index_of(UrlComponent::Protocol)];
        auto& port = pattern.m_components[index_of(UrlComponent::Port)];
        auto const default_port = default_port_of(protocol.pattern);
        if (protocol.pieces.size() == 1 && default_port && port.pieces.size() == 1 && port.pieces[0] == *default_port)
            port = Matcher{"", {""}};
    }

    // The fixed text of a component, brought into the form that the URL parser gives that component.
    static std::expected<std::string, std::string> canonical(char c, UrlComponent which, bool special) {
        std::string_view const one(&c, 1);
        switch (which) {
        case UrlComponent::Protocol:
            if (!is_scheme_char(to_lower(c)))
                return std::unexpected("has \"" + std::string(one) + "\" in its protocol");
            return std::string(1, to_lower(c));
        case UrlComponent::Username:
        case UrlComponent::Password: return percent_encode(one, EncodeSet::Userinfo);
        case UrlComponent::Hostname:
            // The explicit length 14 keeps the leading NUL inside the set of rejected hostname
            // characters.
            if (std::string_view("\0\t\n\r #/<>?@\\^|", 14).find(c) != std::string_view::npos)
                return std::unexpected("has \"" + std::string(one) + "\" in its hostname");
            return std::string(1, special ? to_lower(c) : c);
        case UrlComponent::Port:
            if (c < '0' || c > '9')
                return std::unexpected("has \"" + std::string(one) + "\" in its port");
            return std::string(one);
        case UrlComponent::Pathname: return percent_encode(one, special ? EncodeSet::Path : EncodeSet::C0Control);
        case UrlComponent::Search: return percent_encode(one, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        case UrlComponent::Hash: return percent_encode(one, EncodeSet::Fragment);
        }
        return std::string(one);
    }

    static std::expected<Matcher, std::string> component(std::string_view text, UrlComponent which, bool special) {
        Matcher matcher;
        // Each unskipped "*" closes the current piece and opens a new one, so k wildcards give k +
        // 1 pieces. Both "*" and "a*" end with an empty piece.
        matcher.pieces.emplace_back();
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '*') {
                // An empty current piece after an earlier "*" means the previous character was
                // also "*". A leading "*" is not skipped, because the piece count is then still 1.
                if (matcher.pieces.back().empty() && matcher.pieces.size() > 1)
                    continue; // "**" is "*"
                matcher.pieces.emplace_back();
                matcher.pattern += '*';
                continue;
            }
            if (c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '?' || c == '+')
                return std::unexpected("uses \"" + std::string(1, c) +
                                       "\" (groups and modifiers are not supported; "
                                       "escape it with \"\\\" to mean the character)");
            if (c == '\\') {
                if (++i == text.size())
                    return std::unexpected(std::string("ends in a lone \"\\\""));
                c = text[i];
            }
            auto fixed = canonical(c, which, special);
            if (!fixed)
                return std::unexpected(fixed.error());
            // Pieces hold the canonical text used for matching. The displayed pattern gets the
            // same text with syntax characters escaped again.
            matcher.pieces.back() += *fixed;
            for (char f : *fixed) {
                if (syntax_chars.find(f) != std::string_view::npos)
                    matcher.pattern += '\\';
                matcher.pattern += f;
            }
        }
        return matcher;
    }
};

bool UrlPattern::ComponentMatcher::matches(std::string_view value) const {
    // With no wildcard the value must equal the single piece exactly. An empty piece therefore
    // matches only an empty value.
    if (pieces.size() == 1)
        return value == pieces.front();
    auto const& head = pieces.front();
    auto const& tail = pieces.back();
    // The length check stops the head and tail from overlapping. With "ab*ba" and "aba", 3 < 4
    // returns false, even though "aba" both starts with "ab" and ends with "ba".
    if (value.size() < head.size() + tail.size() || !value.starts_with(head) || !value.ends_with(tail))
        return false;
    // Each middle piece at its first place after the previous one: leftmost placement leaves the
    // most room for the rest, so it finds a match whenever one exists.
    std::size_t at = head.size();
    std::size_t const end = value.size() - tail.size();
    // Middle pieces must appear in order within [head.size(), end). For "a*b*c" against "axbyc",
    // end is 4, "b" is found at 2, and at becomes 3, so the match succeeds.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        auto const found = value.find(pieces[i], at);
        if (found == std::string_view::npos || found + pieces[i].size() > end)
            return false;
        at = found + pieces[i].size();
    }
    return true;
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view pattern) {
    return UrlPatternCompiler::compile(pattern);
}

std::string const& UrlPattern::component(UrlComponent which) const {
    return m_components[index_of(which)].pattern;
}

bool UrlPattern::matches(std::string_view url) const {
    auto const parsed = parse_url_components(url);
    // A URL that parse_url_components rejects matches no pattern.
    return parsed && matches(*parsed);
}

bool UrlPattern::matches(UrlComponents const& url) const {
    // The pointer order must follow UrlComponent, because m_components is indexed by that enum.
    std::array<std::string const*, component_count> const values{
        &url.protocol, &url.username, &url.password, &url.hostname, &url.port, &url.pathname, &url.search, &url.hash,
    };
    for (std::size_t i = 0; i < component_count; ++i)
        if (!m_components[i].matches(*values[i]))
            return false;
    return true;
}

} // namespace webshell
