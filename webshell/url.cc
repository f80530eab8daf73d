/*
 * Parses an address into its components and rebuilds its text from them, so a Url holds that
 * rebuilt form rather than the input as written.
 */
#include "webshell/url.h"

#include "webshell/acl/url_components.h"

namespace webshell {
namespace {

std::string serialize(UrlComponents const& url) {
    std::string text = url.protocol + ":";
    if (url.has_host) {
        text += "//";
        // A password alone still writes an empty username before ":" and "@".
        if (!url.username.empty() || !url.password.empty()) {
            text += url.username;
            if (!url.password.empty()) text += ":" + url.password;
            text += "@";
        }
        text += url.hostname;
        if (!url.port.empty()) text += ":" + url.port;
    } else if (url.pathname.starts_with("//")) {
        // Without the "/." the path's empty first segment would read back as an authority.
        text += "/.";
    }
    text += url.pathname;
    if (url.has_search) text += "?" + url.search;
    if (url.has_hash) text += "#" + url.hash;
    return text;
}

} // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
    auto url = parse_url_components(text);
    // The component parser's error text is passed on unchanged.
    if (!url) return std::unexpected(std::move(url.error()));
    return Url(serialize(*url));
}

} // namespace webshell
