#pragma once

#include "webshell/detail/app_core.h"

#include <memory>
#include <string>
#include <vector>

namespace webshell::detail {

// The page-to-native channel: the scheme that carries calls, the per-process key that every call
// must bear, and the page script that offers `window.__WEBSHELL_IPC__.invoke`.
class IpcTransport {
public:
    explicit IpcTransport(std::shared_ptr<AppCore> core);

    void register_scheme();
    std::string page_script() const;
    std::string const& key() const { return m_key; }
    void hold_unanswered(WebKitURISchemeRequest* request);

    // The transport belongs to the core, so it only observes it.
    std::shared_ptr<AppCore> core_ptr() const { return m_core.lock(); }

private:
    std::weak_ptr<AppCore> m_core;
    std::string m_key;
    std::vector<GObjectPtr<WebKitURISchemeRequest>> m_unanswered;
};

} // namespace webshell::detail
