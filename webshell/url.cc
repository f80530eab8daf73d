#include "webshell/url.h"

#include "webshell/detail/glib_ptr.h"

#include <glib.h>

namespace webshell {

std::expected<Url, std::string> Url::parse(std::string_view text) {
    detail::GErrorSlot error;
    std::string owned(text);
    detail::GUriPtr uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, error.out()));
    if (!uri) return std::unexpected(std::string(error.message()));
    detail::GCharPtr normal(g_uri_to_string(uri.get()));
    return Url(normal.get());
}

} // namespace webshell
