/*
 * Compiles a shell-style glob into a flat token list and matches whole texts against it. Each
 * bracket class is stored once in a side table, and its token points to it by index. GlobCompiler
 * walks the pattern one UTF-8 code point at a time through decode_at and refuses invalid UTF-8
 * there. The matcher decodes the text the same way but lets stray bytes through as out-of-range
 * values. compile builds one immutable Compiled that every copy of the GlobPattern shares.
 */
#include "webshell/acl/glob.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace webshell {
namespace {

// Bytes that are no valid UTF-8 stand for themselves, as values above the Unicode range, so they
// match only the same byte and still count as one character for "?".
constexpr char32_t stray_byte_base = 0x110000;

// length is the number of bytes taken; valid is false only for a stray byte, whose length is 1 and
// whose code_point is stray_byte_base plus the byte.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Requires at < text.size(). Checks continuation bytes, overlong forms, the Unicode maximum and
// surrogates: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, while the overlong C0 80 gives 0, below its
// minimum 0x80, and so a stray byte.
Decoded decode_at(std::string_view text, std::size_t at) {
    auto const byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    std::uint8_t const lead = byte(0);
    Decoded const stray{stray_byte_base + lead, 1, false};
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return stray;
    }
    // A sequence cut off by the end of the text yields only its lead byte, as a stray.
    if (at + length > text.size())
        return stray;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return stray;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return stray;
    return {value, length, true};
}

struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;

    // Range membership is found first and negation then flips it, so "[!a-c]" accepts 'd' and any
    // stray byte value.
    bool contains(char32_t c) const {
        bool found = false;
        for (auto const& [low, high] : ranges)
            found = found || (c >= low && c <= high);
        return found != negated;
    }
};

enum class TokenKind { Literal, AnyOne, AnyRun, Class };

// literal is read only by Literal tokens and class_index only by Class tokens.
struct Token {
    TokenKind kind;
    char32_t literal = 0;
    std::size_t class_index = 0;
};

} // namespace

struct GlobPattern::Compiled {
    std::string text;
    std::vector<Token> tokens;
    std::vector<CharClass> classes;

    // AnyRun yields false because matches handles stars itself before asking a token about a
    // character.
    bool token_accepts(Token const& token, char32_t c) const {
        switch (token.kind) {
        case TokenKind::Literal: return token.literal == c;
        case TokenKind::AnyOne: return true;
        case TokenKind::Class: return classes[token.class_index].contains(c);
        case TokenKind::AnyRun: return false;
        }
        return false;
    }
};

namespace {

class GlobCompiler {
public:
    explicit GlobCompiler(std::string_view pattern) : m_pattern(pattern) {}

    // On an error the vectors hold a partial result, which compile discards along with the
    // Compiled.
    std::expected<void, std::string> run(std::vector<Token>& tokens, std::vector<CharClass>& classes) {
        while (m_at < m_pattern.size()) {
            auto const c = next();
            if (!c)
                return std::unexpected(error("is not valid UTF-8"));
            if (*c == U'*') {
                // A run of stars matches what one star matches.
                if (tokens.empty() || tokens.back().kind != TokenKind::AnyRun)
                    tokens.push_back({TokenKind::AnyRun});
            } else if (*c == U'?') {
                tokens.push_back({TokenKind::AnyOne});
            } else if (*c == U'[') {
                auto parsed = char_class();
                if (!parsed)
                    return std::unexpected(parsed.error());
                // The index is taken before the push, so it names the class about to be appended.
                tokens.push_back({TokenKind::Class, 0, classes.size()});
                classes.push_back(std::move(*parsed));
            } else if (*c == U'\\') {
                auto const escaped = escaped_char();
                if (!escaped)
                    return std::unexpected(escaped.error());
                tokens.push_back({TokenKind::Literal, *escaped});
            } else {
                tokens.push_back({TokenKind::Literal, *c});
            }
        }
        return {};
    }

private:
    // Requires m_at < m_pattern.size(); on invalid UTF-8 it returns nullopt without advancing.
    std::optional<char32_t> next() {
        auto const decoded = decode_at(m_pattern, m_at);
        if (!decoded.valid)
            return std::nullopt;
        m_at += decoded.length;
        return decoded.code_point;
    }

    std::string error(std::string_view what) const {
        return "glob pattern \"" + std::string(m_pattern) + "\" " + std::string(what);
    }

    // Called after the backslash was consumed; any next code point is taken as it is, so "\*" is a
    // literal star.
    std::expected<char32_t, std::string> escaped_char() {
        if (m_at >= m_pattern.size())
            return std::unexpected(error("ends in a lone backslash"));
        auto const c = next();
        if (!c)
            return std::unexpected(error("is not valid UTF-8"));
        return *c;
    }

    // Reads one class member, honouring a backslash escape; nullopt at the closing bracket.
    std::expected<std::optional<char32_t>, std::string> class_member(bool first) {
        if (m_at >= m_pattern.size())
            return std::unexpected(error("has an unclosed \"[\""));
        auto const c = next();
        if (!c)
            return std::unexpected(error("is not valid UTF-8"));
        // The first flag lets "]" right after "[" or "[!" be a member, so "[]a]" holds ']' and
        // 'a'.
        if (*c == U']' && !first)
            return std::optional<char32_t>{};
        if (*c != U'\\')
            return std::optional<char32_t>(*c);
        auto const escaped = escaped_char();
        if (!escaped)
            return std::unexpected(escaped.error());
        return std::optional<char32_t>(*escaped);
    }

    std::expected<CharClass, std::string> char_class() {
        CharClass result;
        if (m_at < m_pattern.size() && m_pattern[m_at] == '!') {
            result.negated = true;
            ++m_at;
        }
        for (bool first = true;; first = false) {
            auto low = class_member(first);
            if (!low)
                return std::unexpected(low.error());
            if (!*low)
                break;
            char32_t high = **low;
            // A "-" forms a range only when something other than "]" follows it, so in "[a-]" the
            // dash becomes a member on the next pass, and the upper bound can never be the closing
            // bracket.
            bool const range = m_at + 1 < m_pattern.size() && m_pattern[m_at] == '-' && m_pattern[m_at + 1] != ']';
            if (range) {
                ++m_at;
                auto upper = class_member(false);
                if (!upper)
                    return std::unexpected(upper.error());
                high = **upper;
                // Bounds compare as code points: "[z-a]" is refused, "[a-a]" holds just 'a'.
                if (high < **low)
                    return std::unexpected(error("has a reversed range in \"[...]\""));
            }
            result.ranges.emplace_back(**low, high);
        }
        return result;
    }

    std::string_view m_pattern;
    std::size_t m_at = 0;
};

} // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
    auto compiled = std::make_shared<Compiled>();
    // Kept as written; operator== compares only this text.
    compiled->text = std::string(pattern);
    auto const result = GlobCompiler(pattern).run(compiled->tokens, compiled->classes);
    if (!result)
        return std::unexpected(result.error());
    return GlobPattern(std::move(compiled));
}

std::string const& GlobPattern::text() const {
    return m_compiled->text;
}

// The classic single-backtrack matcher: on a mismatch, the most recent star takes one more
// character. It never needs more than one resume point, since a later star subsumes an earlier one.
bool GlobPattern::matches(std::string_view text) const {
    auto const& tokens = m_compiled->tokens;
    // star_token and star_at record the last star seen and where its absorbed text ends.
    std::size_t token = 0;
    std::size_t at = 0;
    std::optional<std::size_t> star_token;
    std::size_t star_at = 0;

    while (at < text.size() || token < tokens.size()) {
        if (token < tokens.size() && tokens[token].kind == TokenKind::AnyRun) {
            star_token = token++;
            star_at = at;
            continue;
        }
        if (token < tokens.size() && at < text.size()) {
            auto const decoded = decode_at(text, at);
            if (m_compiled->token_accepts(tokens[token], decoded.code_point)) {
                ++token;
                at += decoded.length;
                continue;
            }
        }
        // Reached on a mismatch or when text or tokens run out first; with no star, or once the
        // star has taken the whole text, nothing is left to try.
        if (!star_token || star_at >= text.size())
            return false;
        // The star takes one more code point or stray byte and matching resumes after it: for "*b"
        // against "ab", 'a' fails, then star_at becomes 1 and 'b' matches.
        star_at += decode_at(text, star_at).length;
        at = star_at;
        token = *star_token + 1;
    }
    return true;
}

} // namespace webshell
