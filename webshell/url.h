#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// An absolute URL that parsed; its text is the parser's normal form.
class Url {
public:
    static std::expected<Url, std::string> parse(std::string_view text);
    std::string const& str() const { return m_text; }

private:
    explicit Url(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

} // namespace webshell
