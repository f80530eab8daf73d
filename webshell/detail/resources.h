#pragma once
// State that the shell keeps for the page shown in a web view: its resources (native objects such as
// images that the page refers to by id) and, through `page_data`, anything else a command group
// keeps per page. Such state hangs on the web view itself, so it goes with the view when its window
// is destroyed, and it is dropped as soon as the view commits another page: ids handed to one page
// mean nothing to the next. Main thread only, like the web views.

#include "webshell/detail/internal.h"

#include "webshell/app.h"
#include "webshell/detail/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>

namespace webshell::detail {

class Resource {
public:
    virtual ~Resource() = default;
};

// Ids start at 1 and are never reused within one page; 64 bits do not run out, and stay exact as
// JavaScript numbers for longer than any page lives.
using ResourceId = std::uint64_t;

class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource);
    // Null when the id is unknown or names a resource of another kind.
    template <typename T>
    std::shared_ptr<T> get(ResourceId id) const {
        auto found = m_resources.find(id);
        return found == m_resources.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }
    // False when there was no such resource.
    bool close(ResourceId id);

private:
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    ResourceId m_next = 1;
};

// The `T` that `view` holds under `key` for its current page, made on first use. `key` must live as
// long as the view (a string literal) and name one `T` only.
template <typename T>
T& page_data(WebKitWebView* view, const char* key);

// The same, or null when the page has none yet.
template <typename T>
T* find_page_data(WebKitWebView* view, const char* key) {
    return static_cast<T*>(g_object_get_data(G_OBJECT(view), key));
}

ResourceTable& resources_of(WebKitWebView* view);

// Implementation of page_data: hangs `data` on the view and drops it when the view commits a page.
void attach_page_data(WebKitWebView* view, const char* key, void* data, GDestroyNotify destroy);

template <typename T>
T& page_data(WebKitWebView* view, const char* key) {
    if (auto* found = find_page_data<T>(view, key)) return *found;
    auto made = std::make_unique<T>();
    auto& attached = *made;
    auto owned = hand_over(std::move(made));
    attach_page_data(view, key, owned.data, owned.destroy);
    return attached;
}

} // namespace webshell::detail
