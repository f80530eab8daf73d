#pragma once
// Owners for everything the shell gets from GLib, so that nothing is ever freed by hand.
//
// - `GOwned<T, Free>` is the one owning pointer: a `unique_ptr` whose deleter is a GLib free
//   function. The aliases below (GCharPtr, GObjectPtr<T>, ...) are names of it; an owner of a GTK or
//   WebKit type is spelled `GOwned<T, its_free>` where it is used, since this header is also built
//   into programs without GTK.
// - `GRef<T>` shares one GObject: a copy takes a reference, the last one to go drops it. It is what a
//   lambda captures to keep an object alive until it runs.
// - Data handed to GLib together with a callback travels with the function that frees it:
//   `hand_over` gives the pointer and its GDestroyNotify, `connect_owned` ties a block to a signal
//   handler, `idle_once` runs a callable once from the main loop, and `OnceReady` carries the
//   callable of one asynchronous GIO call. Each frees its data exactly once: after the last call, or
//   when GLib lets go of it unrun.

#include "webshell/detail/internal.h"
#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace webshell::detail {

template <auto Free>
struct FreeFn {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

template <typename T, auto Free>
using GOwned = std::unique_ptr<T, FreeFn<Free>>;

// A list of strings that owns both the links and the strings, as file choosers return them.
inline void free_string_slist(GSList* list) { g_slist_free_full(list, g_free); }

template <typename T>
using GObjectPtr = GOwned<T, g_object_unref>;
using GCharPtr = GOwned<gchar, g_free>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GUriPtr = GOwned<GUri, g_uri_unref>;
using MainContextPtr = GOwned<GMainContext, g_main_context_unref>;
using NodeInfoPtr = GOwned<GDBusNodeInfo, g_dbus_node_info_unref>;
using VariantIterPtr = GOwned<GVariantIter, g_variant_iter_free>;
// The links only: the elements are borrowed (a container's children).
using GListPtr = GOwned<GList, g_list_free>;
using StringSListPtr = GOwned<GSList, free_string_slist>;

// A GError slot for out-parameters: `call(..., error.out())`.
class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(GErrorSlot const&) = delete;
    GErrorSlot& operator=(GErrorSlot const&) = delete;
    ~GErrorSlot() { g_clear_error(&m_error); }

    GError** out() {
        g_clear_error(&m_error);
        return &m_error;
    }
    explicit operator bool() const { return m_error != nullptr; }
    GError const* get() const { return m_error; }
    const char* message() const { return m_error ? m_error->message : ""; }
    bool matches(GQuark domain, int code) const { return g_error_matches(m_error, domain, code); }

private:
    GError* m_error = nullptr;
};

// Takes over a reference the caller owns (a function's "transfer full" result).
template <typename T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a reference of its own to a borrowed object.
template <typename T>
GObjectPtr<T> retain(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr<T>(object);
}

// A shared reference to a GObject: copying takes a reference, destroying drops one.
template <typename T>
class GRef {
public:
    GRef() = default;
    GRef(GObjectPtr<T> owned) : m_object(owned.release()) {}
    GRef(GRef const& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    GRef(GRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRef() {
        if (m_object) g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

template <typename T>
GRef(GObjectPtr<T>) -> GRef<T>;

// ---- Data handed to GLib with a callback.

template <typename Owner>
void destroy_owned(gpointer data) {
    Owner{static_cast<typename Owner::pointer>(data)};
}

template <typename Owner>
void destroy_owned_closure(gpointer data, GClosure*) {
    Owner{static_cast<typename Owner::pointer>(data)};
}

struct Handoff {
    gpointer data;
    GDestroyNotify destroy;
};

// Lets go of `owned` for GLib to keep: the pointer, and the notify that frees it as `owned` would.
// Pass both to GLib in the same call.
template <typename Owner>
Handoff hand_over(Owner owned) {
    return {owned.release(), &destroy_owned<Owner>};
}

// Connects `callback` with `data` as its user data; the data goes when the handler does.
template <typename Owner>
gulong connect_owned(gpointer instance, const char* signal, GCallback callback, Owner data) {
    return g_signal_connect_data(instance, signal, callback, data.release(), &destroy_owned_closure<Owner>,
                                 GConnectFlags(0));
}

// Runs `task` once from the default main context; returns the source id.
template <typename F>
guint idle_once(int priority, F&& task) {
    using Task = std::decay_t<F>;
    auto run_cb = [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
    };
    auto owned = hand_over(std::make_unique<Task>(std::forward<F>(task)));
    return g_idle_add_full(priority, run_cb, owned.data, owned.destroy);
}

// The callable `void(GObject* source, GAsyncResult* result)` of one asynchronous GIO call, which
// calls its callback exactly once: `call_async(..., ready.callback(), ready.hand_over())`. The
// callable is freed right after it runs, or with this holder if it was never handed over.
template <typename F>
class OnceReady {
public:
    explicit OnceReady(F done) : m_done(std::make_unique<F>(std::move(done))) {}

    GAsyncReadyCallback callback() const { return &ready_cb; }
    gpointer hand_over() { return m_done.release(); }

private:
    static void ready_cb(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<F> done(static_cast<F*>(data));
        (*done)(source, result);
    }

    std::unique_ptr<F> m_done;
};

// Bytes that own what they point into: a moved-in string or vector.
template <typename Container>
GBytesPtr bytes_owning(Container&& contents) {
    auto owned = std::make_unique<std::decay_t<Container>>(std::forward<Container>(contents));
    auto const* start = owned->data();
    auto size = owned->size();
    auto handed = hand_over(std::move(owned));
    return GBytesPtr(g_bytes_new_with_free_func(start, size, handed.destroy, handed.data));
}

} // namespace webshell::detail
