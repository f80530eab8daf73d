#include "webshell/detail/events.h"

#include "webshell/detail/app_core.h"

#include <algorithm>

namespace webshell::detail {
namespace {

constexpr const char* LISTENERS_KEY = "webshell-listeners";

// The dispatcher lives in the page's own world, beside the handlers it calls; it is looked up at
// call time, so a page without the script interface simply hears nothing.
std::string dispatch_script(std::string_view event, nlohmann::json const& payload, Deliveries const& deliveries) {
    auto text = [](nlohmann::json const& value) {
        // ASCII only: the text becomes script source, where U+2028 and friends are best escaped.
        return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    return "(function () { var bus = window.__WEBSHELL__ && window.__WEBSHELL__.event;"
           " if (bus && bus.__dispatch) bus.__dispatch(" +
           text(event) + ", " + text(payload) + ", " + text(deliveries) + "); })();";
}

} // namespace

ListenerId ListenerTable::add(Listener listener) {
    auto id = m_next++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void ListenerTable::remove(std::string_view event, ListenerId id) {
    auto found = m_listeners.find(id);
    if (found != m_listeners.end() && found->second.event == event) m_listeners.erase(found);
}

Deliveries ListenerTable::matching(std::string_view event, std::optional<std::string_view> target) const {
    Deliveries out;
    for (auto const& [id, listener] : m_listeners)
        if (listener.event == event && (!target || listener.target == *target)) out.emplace_back(listener.handler, id);
    return out;
}

PageListeners& listeners_of(WebKitWebView* view) { return page_data<PageListeners>(view, LISTENERS_KEY); }

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

void deliver_to_page(WebKitWebView* view, std::string_view event, nlohmann::json const& payload,
                     Deliveries const& deliveries) {
    if (deliveries.empty()) return;
    auto script = dispatch_script(event, payload, deliveries);
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void emit_event(App const& app, std::string_view event, nlohmann::json const& payload,
                std::optional<std::string_view> target) {
    for (auto const& [label, entry] : core_of(app).windows) {
        // A page that never listened has no table, and gets none from an emit.
        if (auto* listeners = find_page_data<PageListeners>(entry.view, LISTENERS_KEY))
            deliver_to_page(entry.view, event, payload, listeners->bus.matching(event, target));
    }
}

} // namespace webshell::detail
