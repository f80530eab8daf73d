#pragma once
// Shell-style glob patterns for window and web-view labels.
//
// Syntax: "*" matches any run of characters (the empty one included), "?" exactly one character,
// "[...]" one character of a class ("a-z" ranges; "!" first negates; "]" first is a member), and
// "\" takes the next character literally. A pattern matches the whole text, case-sensitively.
// Characters are UTF-8 code points, so "?" matches "é" as one character.
//
// A pattern is compiled once; copies share the compiled form, so handing grants around is cheap.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace webshell {

class GlobPattern {
public:
    static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    std::string const& text() const;

    friend bool operator==(GlobPattern const& a, GlobPattern const& b) { return a.text() == b.text(); }

private:
    struct Compiled;
    explicit GlobPattern(std::shared_ptr<const Compiled> compiled) : m_compiled(std::move(compiled)) {}

    std::shared_ptr<const Compiled> m_compiled;
};

} // namespace webshell
