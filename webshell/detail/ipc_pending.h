#pragma once
// One IPC call from its arrival to its answer.
//
// WebKit keeps a call's reply until it is released, and a reply released unanswered reaches the
// shell's script world as `undefined`, which that world passes on as "dropped": the page's promise
// stays pending. So every call ends exactly once: answered, or dropped on purpose (a wrong key), or
// dropped when the last owner lets go of it unanswered (a handler that forgot its call). WebKit is
// touched on the main thread only; the shared handle posts its end there when let go elsewhere.

#include "webshell/detail/internal.h"

#include "webshell/app.h"
#include "webshell/detail/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace webshell::detail {

class PendingCall {
public:
    PendingCall(JSCContext* context, WebKitScriptMessageReply* reply);
    ~PendingCall();
    PendingCall(PendingCall const&) = delete;
    PendingCall& operator=(PendingCall const&) = delete;

    // Answers with `json`, a JSON text, as the call's value (`ok`) or its error; later answers are ignored.
    void answer(bool ok, std::string const& json);
    // Releases the call without an answer.
    void drop();

private:
    GObjectPtr<JSCContext> m_context;
    GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> m_reply; // empty once ended
};

// A shared handle whose last owner may be on any thread; the call is ended on the main thread.
std::shared_ptr<PendingCall> share_pending(App const& app, JSCContext* context, WebKitScriptMessageReply* reply);

} // namespace webshell::detail
