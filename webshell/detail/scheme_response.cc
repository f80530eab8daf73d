/*
 * Turns a string body into a finished URI-scheme response. The body becomes owned bytes read
 * through a memory stream whose length is known up front. Status, content type and any headers are
 * set before the request is finished.
 */
#include "webshell/detail/scheme_response.h"

#include "webshell/detail/glib_ptr.h"

namespace webshell::detail {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string body,
                           std::string const& content_type, SoupMessageHeaders* headers) {
    // The bytes own the moved body, and the stream refers to them, so the data outlives this
    // function.
    auto bytes = bytes_owning(std::move(body));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), guint(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace webshell::detail
