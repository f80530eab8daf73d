#pragma once
// The window shell's URL parser reads an address the way the web does (the WHATWG URL Standard),
// so an address that a web view would load is never refused here: a stray "%" is kept, a space or
// non-ASCII text is percent-encoded. The one limit is the component parser's: a host must be ASCII.

#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// An absolute URL that parsed; its text is the parser's normal form, the standard's serialisation.
class Url {
public:
    // The error is a short text that says what is wrong with the address.
    static std::expected<Url, std::string> parse(std::string_view text);
    std::string const& str() const { return m_text; }

private:
    explicit Url(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

} // namespace webshell
