#pragma once
// The page-to-native channel: the scheme that carries calls, the per-process key that every call
// must bear, and the page script that offers `window.__WEBSHELL_IPC__.invoke`.
//
// A request is screened from its method, path and headers at once; a call with a wrong key is ended
// there, unread. An accepted call's body is read on the main loop without blocking it, and a large
// one is parsed on a worker thread. Calls from one window are still dispatched in the order they
// arrived: each waits in its window's queue until the calls before it have gone.

#include "webshell/detail/internal.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/ipc_request.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace webshell::detail {

class PendingRequest;

class IpcTransport {
public:
    explicit IpcTransport(std::shared_ptr<AppCore> core);

    void register_scheme();
    std::string page_script() const;
    std::string const& key() const { return m_key; }

    // The transport belongs to the core, so it only observes it.
    std::shared_ptr<AppCore> core_ptr() const { return m_core.lock(); }

    // Main thread.
    void take_request(WebKitURISchemeRequest* request);

private:
    struct QueuedCall {
        std::shared_ptr<PendingRequest> request;
        std::optional<IpcBodyVerdict> verdict; // set once the body has been read and decided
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
