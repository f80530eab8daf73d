/*
 * Registers the local scheme with the core's web context and serves each request from the
 * context's packaged assets. The MIME type is guessed from the path. The scheme is marked secure
 * and CORS-enabled, so its pages count as a secure context and it may take part in cross-origin
 * requests.
 */
#include "webshell/detail/local_scheme.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/scheme_response.h"

namespace webshell::detail {
namespace {

// The guess uses the file name alone (no data, size 0). When no MIME type maps to the guessed
// type, octet-stream is used.
std::string mime_type_of(std::string_view path) {
    auto guessed = GCharPtr(g_content_type_guess(std::string(path).c_str(), nullptr, 0, nullptr));
    auto mime = GCharPtr(g_content_type_get_mime_type(guessed.get()));
    return mime ? mime.get() : "application/octet-stream";
}

void serve_asset_cb(WebKitURISchemeRequest* request, gpointer data) {
    auto const& core = *static_cast<AppCore const*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    // An empty path and "/" both serve "/index.html".
    if (path.empty() || path == "/") path = "/index.html";
    // Without an asset store, every request gets a 404.
    auto asset = core.context.assets ? core.context.assets->get(path) : std::nullopt;
    if (!asset) return finish_scheme_request(request, 404, "asset not found: " + path, "text/plain");
    finish_scheme_request(request, 200, std::move(*asset), mime_type_of(path));
}

} // namespace

void register_local_scheme(App const& app) {
    auto& core = core_of(app);
    // The core is passed as a raw pointer with no destroy notify, and the handler reads it on each
    // request.
    webkit_web_context_register_uri_scheme(core.web_context.get(), LOCAL_SCHEME, serve_asset_cb, &core, nullptr);
    auto* security = webkit_web_context_get_security_manager(core.web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, LOCAL_SCHEME);
}

} // namespace webshell::detail
