// The IPC transport. A page calls `window.__WEBSHELL_IPC__.invoke(cmd, args)`, which hands the call
// as a string to the shell's own script world (ipc_world.js) in an event on the document; that
// world adds its document's origin and posts it to the web view's message handler, which answers it
// through the reply. The window is the one whose view the handler was registered for.
#include "webshell/detail/ipc.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/dispatch.h"
#include "webshell/detail/ipc_pending.h"
#include "webshell/detail/local_scheme.h"

#include <cstdio>
#include <string_view>
#include <sys/random.h>
#include <thread>

namespace webshell::detail {
namespace {

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

// The script world of the shell's own, and its handler there.
constexpr const char* IPC_WORLD = "webshell";
constexpr const char* IPC_HANDLER = "webshellIpc";

// webshell/ipc_world.js, turned into a raw string literal by the build.
constexpr std::string_view IPC_WORLD_SCRIPT =
#include "ipc_world.js.inc"
    ;

// webshell/ipc_page.js, the page world's side; this launch's key replaces the placeholder once.
constexpr std::string_view PAGE_SCRIPT =
#include "ipc_page.js.inc"
    ;
constexpr std::string_view KEY_PLACEHOLDER = "__WEBSHELL_IPC_KEY__";
static_assert(PAGE_SCRIPT.find(KEY_PLACEHOLDER) != std::string_view::npos &&
                  PAGE_SCRIPT.find(KEY_PLACEHOLDER) == PAGE_SCRIPT.rfind(KEY_PLACEHOLDER),
              "the IPC page script must hold the key placeholder exactly once");

// The facts that the scheme transport's requests carried, fixed for every call of this one.
constexpr std::string_view IPC_METHOD = "POST";
constexpr std::string_view IPC_CONTENT_TYPE = "application/json";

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

// A message of the shell's world: "<origin>\n<key>\n<path>\n<body>".
struct IpcMessage {
    std::string_view origin, key, path, body;
};

std::optional<IpcMessage> split_message(std::string_view text) {
    std::string_view fields[3];
    for (auto& field : fields) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        field = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    return IpcMessage{fields[0], fields[1], fields[2], text};
}

void dispatch_call(App const& app, std::shared_ptr<PendingCall> pending, IpcCall call) {
    CallOrigin origin{call.origin == LOCAL_ORIGIN, call.origin};
    InvokeMessage message{std::move(call.command), std::move(call.args), call.window_label, call.window_label};
    // The resolver owns the call; one that goes unanswered with no drop answer releases it unanswered.
    Resolver resolver([app, pending = std::move(pending)](std::optional<Answer> answer) {
        auto finish = [pending, answer = std::move(answer)] {
            if (!answer) return pending->drop();
            pending->answer(answer->outcome == Outcome::Resolved, ipc_json_text(answer->value));
        };
        if (core_of(app).on_main_thread()) return finish();
        app.run_on_main_thread(std::move(finish));
    });
    dispatch(app, origin, Invoke{std::move(message), std::move(resolver)});
}

struct HandlerBinding {
    IpcTransport* transport;
    std::string label;
};

gboolean on_ipc_message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* binding = static_cast<HandlerBinding*>(data);
    binding->transport->take_message(binding->label, message, reply);
    return TRUE;
}

} // namespace

IpcTransport::IpcTransport(std::shared_ptr<AppCore> core) : m_core(std::move(core)), m_key(new_ipc_key()) {}

void IpcTransport::attach(WebKitUserContentManager* content, std::string const& label) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, IPC_HANDLER, IPC_WORLD);
    auto signal = std::string("script-message-with-reply-received::") + IPC_HANDLER;
    connect_owned(content, signal.c_str(), G_CALLBACK(on_ipc_message_cb),
                  std::make_unique<HandlerBinding>(HandlerBinding{this, label}));
    UserScriptPtr script(webkit_user_script_new_for_world(
        std::string(IPC_WORLD_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, IPC_WORLD, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

void IpcTransport::take_message(std::string const& label, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto app = App(core_ptr());
    auto pending = share_pending(app, jsc_value_get_context(message), reply);
    // Only the shell's world posts here, always a string in this form.
    if (!jsc_value_is_string(message)) return;
    auto bytes = GBytesPtr(jsc_value_to_string_as_bytes(message));
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    auto parts = split_message(std::string_view(data ? data : "", size));
    if (!parts) return;

    auto screening = screen_ipc_request({IPC_METHOD, parts->path, parts->origin, parts->key, IPC_CONTENT_TYPE}, m_key);
    if (auto* refusal = std::get_if<IpcRefusal>(&screening))
        return pending->answer(false, ipc_json_text(refusal->text));
    if (auto* drop = std::get_if<IpcDrop>(&screening)) {
        // Released unanswered: a dropped call keeps nothing, and the caller is left waiting.
        std::fprintf(stderr, "%s\n", drop->diagnostic.c_str());
        return pending->drop();
    }
    // A POST is never a preflight, so the call was accepted.
    auto queued = std::make_shared<QueuedCall>(QueuedCall{std::move(pending), std::nullopt});
    m_queues[label].push_back(queued);
    decide_body(app, queued, std::get<IpcAccepted>(std::move(screening)), std::string(parts->body), label);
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
            queued->call->answer(false, ipc_json_text(refusal->text));
        else
            dispatch_call(app, std::move(queued->call), std::get<IpcCall>(std::move(*queued->verdict)));
    }
}

std::string IpcTransport::page_script() const {
    std::string script(PAGE_SCRIPT);
    return script.replace(script.find(KEY_PLACEHOLDER), KEY_PLACEHOLDER.size(), m_key);
}

} // namespace webshell::detail
