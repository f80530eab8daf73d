#pragma once
// One IPC request of the IPC scheme from its arrival to its end.
//
// WebKit keeps a scheme request, its body included, until the request is ended, so every request is
// ended exactly once: answered, or ended as a bare network failure when it is dropped or when the
// last owner lets go of it unanswered (a handler that forgot its call). The shell's page script
// leaves its caller waiting on such a failure, as if no answer had come. WebKit is touched on the
// main thread only; the shared handle posts its end there when let go elsewhere.

#include "webshell/detail/internal.h"

#include "webshell/app.h"
#include "webshell/detail/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace webshell::detail {

class PendingRequest {
public:
    PendingRequest(WebKitURISchemeRequest* request, std::string origin);
    ~PendingRequest();
    PendingRequest(PendingRequest const&) = delete;
    PendingRequest& operator=(PendingRequest const&) = delete;

    // Answers with the CORS headers for the calling origin; later answers are ignored.
    void answer(int status, std::string body);
    // Ends the request as a network failure, without an answer.
    void drop();

private:
    GObjectPtr<WebKitURISchemeRequest> m_request; // null once ended
    std::string m_origin;
};

// A shared handle whose last owner may be on any thread; the request is ended on the main thread.
std::shared_ptr<PendingRequest> share_pending(App const& app, WebKitURISchemeRequest* request, std::string origin);

} // namespace webshell::detail
