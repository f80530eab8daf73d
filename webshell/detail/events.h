#pragma once
// The bookkeeping of the page-side event bus. A page registers a listener with a handler id of its
// own; the shell gives it a listener id and remembers, per page, which event it wants and for which
// target. Delivery evaluates a call of the page's dispatcher with the handler ids that should run.
//
// A listener's target is a window label: the listening window's own unless the page names another.
// `emit` reaches every listener of the event; `emit_to` only those whose target is the given label.

#include "webshell/detail/internal.h"

#include "webshell/detail/resources.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell::detail {

using ListenerId = std::uint64_t;
using HandlerId = std::uint64_t;

struct Listener {
    std::string event;
    std::string target;
    HandlerId handler = 0;
};

// What one delivery runs in one page: each handler with the id of the listener it was registered as.
using Deliveries = std::vector<std::pair<HandlerId, ListenerId>>;

class ListenerTable {
public:
    ListenerId add(Listener listener);
    // Only the listener of that event: an id of another event's listener stays.
    void remove(std::string_view event, ListenerId id);
    // The listeners of `event`, limited to those whose target is `target` when one is given.
    Deliveries matching(std::string_view event, std::optional<std::string_view> target) const;

private:
    std::map<ListenerId, Listener> m_listeners;
    ListenerId m_next = 1;
};

// The listeners that one page has registered: on the bus, and for application events (which this
// shell records but never raises).
struct PageListeners {
    ListenerTable bus;
    std::set<std::pair<std::string, HandlerId>> app;
};

PageListeners& listeners_of(WebKitWebView* view);

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// Runs the page's handlers for one event. The page's dispatcher ignores a handler id it does not
// hold for that event.
void deliver_to_page(WebKitWebView* view, std::string_view event, nlohmann::json const& payload,
                     Deliveries const& deliveries);

// Delivers to every open window's page; only listeners with the target `target` when one is given.
void emit_event(App const& app, std::string_view event, nlohmann::json const& payload,
                std::optional<std::string_view> target);

} // namespace webshell::detail
