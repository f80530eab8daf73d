/*
 * PendingCall keeps a JSC context and a reference to WebKit's reply. answer sends one string, "1"
 * or "0" followed by the JSON text, then releases the reply, so any later answer or drop does
 * nothing. share_pending wraps it so the object is deleted on the main thread.
 */
#include "webshell/detail/ipc_pending.h"

#include "webshell/detail/app_core.h"

namespace webshell::detail {

PendingCall::PendingCall(JSCContext* context, WebKitScriptMessageReply* reply)
    : m_context(retain(context)), m_reply(webkit_script_message_reply_ref(reply)) {}

// A call still unanswered when destroyed is released without a value.
PendingCall::~PendingCall() { drop(); }

void PendingCall::answer(bool ok, std::string const& json) {
    if (!m_reply) return;
    // An accepted value `[1]` becomes "1[1]"; an error text becomes "0" plus that text.
    auto text = (ok ? "1" : "0") + json;
    auto value = adopt(jsc_value_new_string_from_bytes(
        m_context.get(), GBytesPtr(g_bytes_new(text.data(), text.size())).get()));
    webkit_script_message_reply_return_value(m_reply.get(), value.get());
    drop();
}

void PendingCall::drop() { m_reply.reset(); }

std::shared_ptr<PendingCall> share_pending(App const& app, JSCContext* context, WebKitScriptMessageReply* reply) {
    return std::shared_ptr<PendingCall>(new PendingCall(context, reply), [app](PendingCall* pending) {
        // The deleter runs wherever the last owner lets go; off the main thread, it posts the
        // delete there.
        if (core_of(app).on_main_thread()) return delete pending;
        // Once the loop has ended nothing can end the call any more; the process is going.
        app.run_on_main_thread([pending] { delete pending; });
    });
}

} // namespace webshell::detail
