// The IPC transport. A page calls `window.__WEBSHELL_IPC__.invoke(cmd, args)`, which POSTs the JSON
// arguments to webshell-ipc://localhost/<cmd>. The engine itself adds the calling frame's Origin
// header, so the origin used by the access check cannot be forged by page code, and a cross-origin
// sub-frame is seen with its own origin, never its parent's. The window comes from the web view.
#include "webshell/detail/ipc.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/dispatch.h"
#include "webshell/detail/scheme_response.h"
#include "webshell/detail/web_context.h"

#include <cstdio>
#include <random>
#include <sys/random.h>

namespace webshell::detail {
namespace {

constexpr const char* IPC_SCHEME = "webshell-ipc";
constexpr const char* KEY_HEADER = "X-Webshell-Ipc-Key";

// Draws 16 bytes from the kernel and writes them as 32 lowercase hex digits. A short read aborts
// the process rather than returning a weaker key.
std::string new_ipc_key() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) std::abort();
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (auto byte : bytes) {
        // High nibble first: a byte 0xA5 adds "a5".
        key += digits[byte >> 4];
        key += digits[byte & 15];
    }
    return key;
}

// An empty string stands for both an absent header and a request without headers, so callers
// cannot tell an empty value from a missing one.
std::string header(WebKitURISchemeRequest* request, const char* name) {
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

// Echoes the caller's own origin. It also lists the key header as allowed so the page's CORS
// preflight passes. "Vary: Origin" is sent because the answer depends on that origin.
void respond(WebKitURISchemeRequest* request, int status, std::string const& origin, std::string body) {
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type, X-Webshell-Ipc-Key");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    soup_message_headers_append(headers, "Vary", "Origin");
    finish_scheme_request(request, status, std::move(body), "application/json", headers);
}

// Reads the whole body synchronously in 16 KiB chunks. A read error ends the loop like end of
// stream, leaving whatever was read so far.
std::string read_body(WebKitURISchemeRequest* request) {
    auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return {};
    std::string body;
    char buffer[16384];
    for (;;) {
        gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        body.append(buffer, std::size_t(got));
    }
    return body;
}

// Linear search over the open windows. A view that belongs to none gives an empty label.
std::string label_of(AppCore const& core, WebKitWebView* view) {
    for (auto const& [label, entry] : core.windows)
        if (entry.view == view) return label;
    return {};
}

// Drops one leading slash and percent-decodes the rest, so "/open%20file" becomes "open file". A
// malformed escape makes the decode return null, and the command is then empty.
std::string command_of(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string escaped = path && *path == '/' ? path + 1 : (path ? path : "");
    GCharPtr unescaped(g_uri_unescape_string(escaped.c_str(), nullptr));
    return unescaped ? unescaped.get() : "";
}

// A prefix test, so "application/json; charset=utf-8" is accepted too.
bool is_json(std::string const& content_type) {
    return content_type.starts_with("application/json");
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& ipc = *static_cast<IpcTransport*>(data);
    auto app = App(ipc.core_ptr());
    auto& core = app.core();
    std::string origin = header(request, "Origin");
    std::string method = webkit_uri_scheme_request_get_http_method(request);
    // A preflight is answered 204 with the CORS headers before any other check, since the browser
    // sends no key on it.
    if (method == "OPTIONS") return respond(request, 204, origin, "");

    std::string command = command_of(request);
    // Requests without an engine-set origin (no-cors mode, sandboxed frames) cannot be attributed.
    if (method != "POST" || origin.empty() || origin == "null" || !is_json(header(request, "Content-Type")))
        return respond(request, 403, origin, nlohmann::json(refusal_text(command)).dump());
    // A wrong or missing key is logged with the command JSON-quoted, so control characters in it
    // stay escaped. The request is then parked without an answer.
    if (header(request, KEY_HEADER) != ipc.key()) {
        std::fprintf(stderr, "[webshell] IPC call of %s with a wrong key dropped\n", nlohmann::json(command).dump().c_str());
        ipc.hold_unanswered(request);
        return;
    }

    // Parsing without exceptions: a body that is not valid JSON, or an empty one, becomes an empty
    // argument object.
    auto payload = nlohmann::json::parse(read_body(request), nullptr, false);
    InvokeMessage message{command, payload.is_discarded() ? nlohmann::json::object() : std::move(payload),
                          label_of(core, webkit_uri_scheme_request_get_web_view(request)), {}};
    // A window holds one web view, so both labels come from the same lookup.
    message.webview_label = message.window_label;

    // This reference keeps the request alive until `finish` responds. It is dropped without an
    // answer when the main loop no longer takes work.
    g_object_ref(request);
    Resolver resolver([app, request, origin](bool ok, nlohmann::json value) {
        auto finish = [request, origin, ok, value = std::move(value)]() mutable {
            // Invalid UTF-8 in the answer is replaced, not thrown on, so an answer always goes
            // out. The status is 200 for a resolve and 400 for a reject.
            respond(request, ok ? 200 : 400, origin, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            g_object_unref(request);
        };
        // On the main thread the answer goes out at once. From any other thread it is posted
        // there.
        if (app.core().on_main_thread()) return finish();
        if (!app.run_on_main_thread(std::move(finish))) g_object_unref(request);
    });
    // Only the local origin counts as local; every other origin is passed on by its text for the
    // access check.
    dispatch(app, CallOrigin{origin == LOCAL_ORIGIN, origin},
             Invoke{std::move(message), std::move(resolver)});
}

} // namespace

// One key per transport, generated at construction; `page_script` embeds it into every page.
IpcTransport::IpcTransport(std::shared_ptr<AppCore> core) : m_core(std::move(core)), m_key(new_ipc_key()) {}

// Marking the scheme secure and CORS-enabled lets pages of other schemes fetch it in cors mode.
// Without that the script's requests would be blocked.
void IpcTransport::register_scheme() {
    auto* context = core_ptr()->web_context.get();
    webkit_web_context_register_uri_scheme(context, IPC_SCHEME, on_ipc_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, IPC_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, IPC_SCHEME);
}

// Each parked request holds its own reference. It is released only when the transport itself is
// destroyed with `m_unanswered`.
void IpcTransport::hold_unanswered(WebKitURISchemeRequest* request) {
    // Never answered: the caller's promise stays pending, as for a message that was never sent.
    m_unanswered.push_back(adopt(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))));
}

// The script installs `invoke` once per page, as a frozen, non-configurable property, so page code
// cannot replace it. Undefined arguments are sent as {}, and an empty answer body becomes null. A
// non-2xx status rejects the promise with the parsed body.
std::string IpcTransport::page_script() const {
    return R"JS((function () {
  if (window.__WEBSHELL_IPC__) return;
  var key = ")JS" + m_key + R"JS(";
  function invoke(cmd, args) {
    return fetch("webshell-ipc://localhost/" + encodeURIComponent(cmd), {
      method: "POST",
      mode: "cors",
      cache: "no-store",
      headers: { "Content-Type": "application/json", "X-Webshell-Ipc-Key": key },
      body: JSON.stringify(args === undefined ? {} : args)
    }).then(function (response) {
      return response.text().then(function (text) {
        var value = text ? JSON.parse(text) : null;
        if (response.ok) return value;
        throw value;
      });
    });
  }
  Object.defineProperty(window, "__WEBSHELL_IPC__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();
)JS";
}

} // namespace webshell::detail
