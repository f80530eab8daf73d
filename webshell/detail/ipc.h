#pragma once
// The page-to-native channel: the per-process key that every call must bear, the page script that
// offers `window.__WEBSHELL_IPC__.invoke`, and the script world of the shell's own that carries the
// calls to a message handler with reply.
//
// Why the origin that the access check sees cannot be forged. Each web view has its own content
// manager; the handler is registered there in the shell's named script world, so page code (which
// runs in the page's world) cannot see it, and its signal is bound to one window's label. The only
// script in that world is injected into the main frame alone: a sub-frame, cross-origin or
// sandboxed, has no listener and no handler it can reach, so it has no way in at all. What the
// page's world can do is dispatch events on its own document, with any string as detail; worlds
// share the DOM but not JS objects, so that string is all that crosses (an object detail is
// ignored), and the page's world never touches an object of the shell's world. The shell's world
// reads the origin from its own `self.origin` when the call event arrives: page code cannot change
// that getter (overriding `window.origin` changes only the page's world), and it is the document's
// origin at that moment, `null` for a sandboxed document, which the check refuses. A function kept
// from a document after its frame navigated can only dispatch on that old document: in a sub-frame
// nothing listens there, and in the main frame the old world reads the old document's origin, never
// the new one's. An origin that does reach the handler goes through the same decision as before.
//
// Calls from one window are dispatched in the order they arrived; a large body is parsed on a
// worker thread, and the calls behind it wait in their window's queue until it has gone.

#include "webshell/detail/internal.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/ipc_request.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace webshell::detail {

class PendingCall;

class IpcTransport {
public:
    explicit IpcTransport(std::shared_ptr<AppCore> core);

    // Gives the web view of window `label`, through its own content manager, the shell's script
    // world and its handler. Main thread, before the view loads anything.
    void attach(WebKitUserContentManager* content, std::string const& label);
    std::string page_script() const;
    std::string const& key() const { return m_key; }

    // The transport belongs to the core, so it only observes it.
    std::shared_ptr<AppCore> core_ptr() const { return m_core.lock(); }

    // Main thread: one message from the shell's world of window `label`.
    void take_message(std::string const& label, JSCValue* message, WebKitScriptMessageReply* reply);

private:
    struct QueuedCall {
        std::shared_ptr<PendingCall> call;
        std::optional<IpcBodyVerdict> verdict; // set once the body has been decided
    };
    using CallQueue = std::deque<std::shared_ptr<QueuedCall>>;

    void decide_body(App const& app, std::shared_ptr<QueuedCall> queued, IpcAccepted accepted, std::string body,
                     std::string const& label);
    void settle_in_order(App const& app, std::string const& label);

    std::weak_ptr<AppCore> m_core;
    std::string m_key;
    std::map<std::string, CallQueue> m_queues; // by window label
};

} // namespace webshell::detail
