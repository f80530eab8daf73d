/*
 * Checks GlobPattern, which compiles a shell-style pattern and matches it against a whole text.
 * The table shows the rules. Matching is case-sensitive and must cover the whole text. "*" spans
 * any run, including an empty one. "?" takes one UTF-8 character, and a stray byte counts as one
 * character. Bracket sets accept ranges and "!" negation, with "]" first and "-" last taken
 * literally. A backslash escapes the next character. Further tests check that malformed patterns
 * are refused and that copies compare by their text.
 */
#include "webshell/acl/glob.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using webshell::GlobPattern;

struct GlobCase {
    std::string_view pattern;
    std::string_view text;
    bool expected;
};

TEST(GlobPattern, MatchesTheWholeTextCaseSensitively) {
    GlobCase const cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "main-x", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "viewer-0123456789abcdef", true},
        {"viewer-*", "viewer-", true},
        {"viewer-*", "viewer", false},
        {"*a*b", "xxaxxb", true},
        {"*a*b", "xxbxxa", false},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "abcb", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"m?in", "m\xC3\xA4in", true}, // "?" is one character, not one byte
        {"?", "\xFF", true},           // a stray byte counts as one character
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!m]ain", "rain", true},
        {"[!m]ain", "main", false},
        {"[]]", "]", true}, // "]" first is a member
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true}, // "-" last is a member
        {"[\\]]", "]", true},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
    };
    for (auto const& c : cases) {
        // compile returns either a pattern or an error whose text is shown if compiling fails.
        auto const pattern = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << pattern.error();
        EXPECT_EQ(pattern->matches(c.text), c.expected) << "\"" << c.pattern << "\" vs \"" << c.text << "\"";
    }
}

TEST(GlobPattern, RefusesMalformedPatterns) {
    // Refused are an unclosed set, an empty set with or without "!", a trailing backslash, a
    // reversed range, a pattern that is not UTF-8, and a set left open by a backslash.
    for (std::string_view text : {"[abc", "[]", "[!]", "a\\", "[z-a]", "\xFF", "[a\\"})
        EXPECT_FALSE(GlobPattern::compile(text).has_value()) << text;
}

TEST(GlobPattern, CopiesCompareByText) {
    // value() on a successful compile gives the pattern itself.
    auto const main = GlobPattern::compile("main").value();
    auto const copy = main;
    // Equality goes by the pattern text, so "main*" differs from "main".
    EXPECT_EQ(copy, main);
    EXPECT_EQ(copy.text(), "main");
    EXPECT_NE(GlobPattern::compile("main*").value(), main);
}

} // namespace
