// The IPC transport. A page calls `window.__WEBSHELL_IPC__.invoke(cmd, args)`, which POSTs the JSON
// arguments to webshell-ipc://localhost/<cmd>. The engine itself adds the calling frame's Origin
// header, so the origin used by the access check cannot be forged by page code, and a cross-origin
// sub-frame is seen with its own origin, never its parent's. The window comes from the web view.
#include "webshell/detail/ipc.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/dispatch.h"
#include "webshell/detail/ipc_body.h"
#include "webshell/detail/ipc_pending.h"
#include "webshell/detail/local_scheme.h"

#include <cstdio>
#include <sys/random.h>
#include <thread>

namespace webshell::detail {
namespace {

constexpr const char* IPC_SCHEME = "webshell-ipc";
constexpr const char* KEY_HEADER = "X-Webshell-Ipc-Key";

std::string new_ipc_key() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) std::abort();
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (auto byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 15];
    }
    return key;
}

// Bodies up to this size are parsed on the main thread; a larger one would stall the windows.
constexpr std::size_t PARSE_ON_MAIN_THREAD_UP_TO = std::size_t(256) * 1024;

std::string header(WebKitURISchemeRequest* request, const char* name) {
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

std::string label_of(AppCore const& core, WebKitWebView* view) {
    for (auto const& [label, entry] : core.windows)
        if (entry.view == view) return label;
    return {};
}

void dispatch_call(App const& app, std::shared_ptr<PendingRequest> request, IpcCall call) {
    CallOrigin origin{call.origin == LOCAL_ORIGIN, call.origin};
    InvokeMessage message{std::move(call.command), std::move(call.args), call.window_label, call.window_label};
    Resolver resolver([app, request = std::move(request)](bool ok, nlohmann::json value) {
        auto finish = [request, ok, value = std::move(value)] { request->answer(ok ? 200 : 400, ipc_json_text(value)); };
        if (core_of(app).on_main_thread()) return finish();
        app.run_on_main_thread(std::move(finish));
    });
    dispatch(app, origin, Invoke{std::move(message), std::move(resolver)});
}

void on_ipc_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<IpcTransport*>(data)->take_request(request);
}

} // namespace

IpcTransport::IpcTransport(std::shared_ptr<AppCore> core) : m_core(std::move(core)), m_key(new_ipc_key()) {}

void IpcTransport::register_scheme() {
    auto* context = core_ptr()->web_context.get();
    webkit_web_context_register_uri_scheme(context, IPC_SCHEME, on_ipc_request_cb, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, IPC_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, IPC_SCHEME);
}

void IpcTransport::take_request(WebKitURISchemeRequest* request) {
    auto app = App(core_ptr());
    std::string origin = header(request, "Origin");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key = header(request, KEY_HEADER), content_type = header(request, "Content-Type");
    auto screening = screen_ipc_request({method ? method : "", path ? path : "", origin, key, content_type}, m_key);

    auto pending = share_pending(app, request, origin);
    if (std::holds_alternative<IpcPreflight>(screening)) return pending->answer(204, "");
    if (auto* refusal = std::get_if<IpcRefusal>(&screening))
        return pending->answer(refusal->status, ipc_json_text(refusal->text));
    if (auto* drop = std::get_if<IpcDrop>(&screening)) {
        // Ended unread: a dropped call keeps nothing, and the caller is left waiting.
        std::fprintf(stderr, "%s\n", drop->diagnostic.c_str());
        return pending->drop();
    }

    auto label = label_of(core_of(app), webkit_uri_scheme_request_get_web_view(request));
    auto queued = std::make_shared<QueuedCall>(QueuedCall{std::move(pending), std::nullopt});
    m_queues[label].push_back(queued);
    read_body_async(adopt(webkit_uri_scheme_request_get_http_body(request)), IPC_BODY_LIMIT,
                    [this, app, queued, label, accepted = std::get<IpcAccepted>(std::move(screening))](
                        std::expected<std::string, std::string> body) mutable {
                        if (body) return decide_body(app, queued, std::move(accepted), std::move(*body), label);
                        queued->verdict = IpcRefusal{400, "IPC request body of " + accepted.command +
                                                              " could not be read: " + body.error()};
                        settle_in_order(app, label);
                    });
}

void IpcTransport::decide_body(App const& app, std::shared_ptr<QueuedCall> queued, IpcAccepted accepted,
                               std::string body, std::string const& label) {
    if (body.size() <= PARSE_ON_MAIN_THREAD_UP_TO) {
        queued->verdict = ipc_call_from_body(std::move(accepted), body, label);
        return settle_in_order(app, label);
    }
    std::thread([this, app, queued, accepted = std::move(accepted), body = std::move(body), label]() mutable {
        auto verdict = std::make_shared<IpcBodyVerdict>(ipc_call_from_body(std::move(accepted), body, label));
        std::string().swap(body);
        app.run_on_main_thread([this, app, queued, verdict, label] {
            queued->verdict = std::move(*verdict);
            settle_in_order(app, label);
        });
    }).detach();
}

void IpcTransport::settle_in_order(App const& app, std::string const& label) {
    // Looked up afresh for every call: a handler may run a nested loop that settles this queue too.
    for (;;) {
        auto found = m_queues.find(label);
        if (found == m_queues.end()) return;
        auto& queue = found->second;
        if (queue.empty()) return void(m_queues.erase(found));
        if (!queue.front()->verdict) return;
        auto queued = std::move(queue.front());
        queue.pop_front();
        if (auto* refusal = std::get_if<IpcRefusal>(&*queued->verdict))
            queued->request->answer(refusal->status, ipc_json_text(refusal->text));
        else
            dispatch_call(app, std::move(queued->request), std::get<IpcCall>(std::move(*queued->verdict)));
    }
}

std::string IpcTransport::page_script() const {
    return R"JS((function () {
  if (window.__WEBSHELL_IPC__) return;
  var key = ")JS" + m_key + R"JS(";
  // The shell ends a call that it drops (a wrong key) as a bare network failure; the caller gets no
  // answer, so its promise stays pending.
  function heldOnNetworkFailure(error) {
    if (error instanceof TypeError) return new Promise(function () {});
    throw error;
  }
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
    }, heldOnNetworkFailure);
  }
  Object.defineProperty(window, "__WEBSHELL_IPC__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();
)JS";
}

} // namespace webshell::detail
