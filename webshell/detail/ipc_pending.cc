#include "webshell/detail/ipc_pending.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/scheme_response.h"

namespace webshell::detail {

PendingRequest::PendingRequest(WebKitURISchemeRequest* request, std::string origin)
    : m_request(adopt(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)))), m_origin(std::move(origin)) {}

PendingRequest::~PendingRequest() { drop(); }

void PendingRequest::answer(int status, std::string body) {
    if (!m_request) return;
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", m_origin.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type, X-Webshell-Ipc-Key");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    soup_message_headers_append(headers, "Vary", "Origin");
    finish_scheme_request(m_request.get(), status, std::move(body), "application/json", headers);
    m_request.reset();
}

void PendingRequest::drop() {
    if (!m_request) return;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "IPC call dropped");
    webkit_uri_scheme_request_finish_error(m_request.get(), error);
    g_error_free(error);
    m_request.reset();
}

std::shared_ptr<PendingRequest> share_pending(App const& app, WebKitURISchemeRequest* request, std::string origin) {
    return std::shared_ptr<PendingRequest>(new PendingRequest(request, std::move(origin)), [app](PendingRequest* pending) {
        if (core_of(app).on_main_thread()) return delete pending;
        // Once the loop has ended nothing can end the request any more; the process is going.
        app.run_on_main_thread([pending] { delete pending; });
    });
}

} // namespace webshell::detail
