#pragma once
// Owning pointers for GLib types, so that no GObject, string or error is ever freed by hand.

#include "webshell/detail/internal.h"
#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace webshell::detail {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

struct GMainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct GDBusNodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
struct GVariantIterFree {
    void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using MainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;
using VariantIterPtr = std::unique_ptr<GVariantIter, GVariantIterFree>;

// A GError slot for out-parameters: `call(..., error.out())`.
class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(GErrorSlot const&) = delete;
    GErrorSlot& operator=(GErrorSlot const&) = delete;
    ~GErrorSlot() { reset(); }

    GError** out() {
        reset();
        return &m_error;
    }
    explicit operator bool() const { return m_error != nullptr; }
    GError const* get() const { return m_error; }
    const char* message() const { return m_error ? m_error->message : ""; }
    bool matches(GQuark domain, int code) const { return g_error_matches(m_error, domain, code); }

private:
    void reset() {
        if (m_error) g_error_free(m_error);
        m_error = nullptr;
    }
    GError* m_error = nullptr;
};

template <typename T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

} // namespace webshell::detail
