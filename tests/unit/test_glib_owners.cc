/*
 * Checks the ownership helpers that hand C++ data to GLib and take GLib references back. Tracked
 * and Counts record how many times a callback ran and how many times its data was destroyed. Each
 * hand-off case (idle_once, OnceReady, connect_owned, hand_over with object data) must destroy its
 * data exactly once, whatever happened to the callback. Other tests check reference handling in
 * GRef, adopt and retain, observed through a weak reference and the raw reference count. A last
 * test checks that bytes_owning keeps a moved-in container alive until the final GBytes reference
 * goes.
 */
#include "webshell/detail/glib_ptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace webshell::detail {
namespace {

struct Counts {
    int calls = 0;
    int frees = 0;
};

// Counts its own end; a moved-from one counts nothing.
class Tracked {
public:
    // The moving constructor takes the pointer and leaves null behind, so only the last owner adds
    // to frees when it is destroyed.
    explicit Tracked(Counts& counts) : m_counts(&counts) {}
    Tracked(Tracked&& other) noexcept : m_counts(std::exchange(other.m_counts, nullptr)) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (m_counts) ++m_counts->frees;
    }
    void call() const { ++m_counts->calls; }

private:
    Counts* m_counts;
};

void run_pending_sources() {
    // Runs pending main-context work without blocking. The cap of 100 iterations bounds the loop
    // if sources keep rescheduling.
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// The C signal handler for the connect_owned cases; its user data is the Tracked whose ownership
// went to the signal.
void on_activate_cb(GSimpleAction*, GVariant*, gpointer data) { static_cast<Tracked*>(data)->call(); }

struct HandoffCase {
    const char* name;
    std::function<void(Counts&)> run;
    int calls;
};

// Data handed to GLib is freed exactly once, whether its callback ran, ran twice or never ran.
TEST(GlibCallbackData, FreedExactlyOnce) {
    // Every case expects exactly one free (checked after the loop) and the number of calls listed
    // last.
    std::vector<HandoffCase> const cases = {
        {"idle task that runs",
         [](Counts& counts) {
             idle_once(G_PRIORITY_DEFAULT, [tracked = Tracked(counts)] { tracked.call(); });
             run_pending_sources();
         },
         1},
        {"idle task removed before it runs",
         [](Counts& counts) {
             // idle_once returns the source id. Removing the source before the loop runs must
             // destroy the callable without calling it.
             g_source_remove(idle_once(G_PRIORITY_DEFAULT, [tracked = Tracked(counts)] { tracked.call(); }));
             run_pending_sources();
         },
         0},
        {"async callable that is called back",
         [](Counts& counts) {
             OnceReady ready([tracked = Tracked(counts)](GObject*, GAsyncResult*) { tracked.call(); });
             // callback() supplies the C callback, and hand_over() gives the callable's ownership
             // to the task as user data. The callable is expected to run once and then be freed.
             auto task = adopt(g_task_new(nullptr, nullptr, ready.callback(), ready.hand_over()));
             g_task_return_boolean(task.get(), TRUE);
             // Dropping the last task reference before the loop runs; the callback still runs
             // during run_pending_sources, and the callable is freed once.
             task.reset();
             run_pending_sources();
         },
         1},
        {"async callable never handed over",
         [](Counts& counts) { OnceReady ready([tracked = Tracked(counts)](GObject*, GAsyncResult*) { tracked.call(); }); },
         0},
        {"signal data, emitted twice, then the object goes",
         [](Counts& counts) {
             auto action = adopt(g_simple_action_new("a", nullptr));
             // The signal takes ownership of the unique_ptr's Tracked. After the two activations,
             // it is freed once when `action` goes out of scope at the end of the lambda.
             connect_owned(action.get(), "activate", G_CALLBACK(on_activate_cb), std::make_unique<Tracked>(counts));
             g_action_activate(G_ACTION(action.get()), nullptr);
             g_action_activate(G_ACTION(action.get()), nullptr);
         },
         2},
        {"signal data of a handler disconnected",
         [](Counts& counts) {
             auto action = adopt(g_simple_action_new("a", nullptr));
             auto id = connect_owned(action.get(), "activate", G_CALLBACK(on_activate_cb),
                                     std::make_unique<Tracked>(counts));
             // Disconnecting must free the data at once, as the next line checks, and a later
             // activation must not reach the handler.
             g_signal_handler_disconnect(action.get(), id);
             EXPECT_EQ(counts.frees, 1);
             g_action_activate(G_ACTION(action.get()), nullptr);
         },
         0},
        {"object data replaced",
         [](Counts& counts) {
             auto object = adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
             // hand_over splits the owned object into a data pointer and a matching destroy
             // function for GLib's C interfaces.
             auto owned = hand_over(std::make_unique<Tracked>(counts));
             g_object_set_data_full(object.get(), "key", owned.data, owned.destroy);
             // Replacing the value under the same key makes GLib run the old destroy function.
             g_object_set_data(object.get(), "key", nullptr);
             EXPECT_EQ(counts.frees, 1);
         },
         0},
    };
    for (auto const& c : cases) {
        Counts counts;
        c.run(counts);
        EXPECT_EQ(counts.calls, c.calls) << c.name;
        EXPECT_EQ(counts.frees, 1) << c.name;
    }
}

// g_weak_ref_get returns a new strong reference or null. adopt drops that temporary reference
// again, so the check leaves the count unchanged.
bool finalized(GWeakRef& weak) { return !adopt(G_OBJECT(g_weak_ref_get(&weak))); }

TEST(GlibRef, ACopyKeepsTheObjectAlive) {
    auto* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    GWeakRef weak;
    g_weak_ref_init(&weak, object);

    std::function<void()> copy;
    {
        // adopt takes over the object's single initial reference. The lambda's capture copies the
        // GRef, and the test expects the copy to hold its own reference after `original` is gone.
        GRef original(adopt(object));
        std::function<void()> keeps = [held = original] { EXPECT_NE(held.get(), nullptr); };
        copy = keeps;
    }
    EXPECT_FALSE(finalized(weak)) << "a copied lambda still holds it";
    copy();

    GRef<GObject> moved_from(retain(object));
    GRef moved(std::move(moved_from));
    EXPECT_FALSE(moved_from);
    // One reference is held by the captured copy inside `copy`, one by `moved`. The moved-from
    // GRef holds none.
    EXPECT_EQ(object->ref_count, 2u);

    copy = nullptr;
    moved = GRef<GObject>();
    // Releasing both holders must finalize the object.
    EXPECT_TRUE(finalized(weak));
    g_weak_ref_clear(&weak);
    // Retaining null gives an empty GRef.
    EXPECT_FALSE(retain<GObject>(nullptr));
}

// A container that counts its own end, as bytes_owning must keep and then free it.
struct TrackedBuffer {
    std::string text;
    Tracked tracked;
    char const* data() const { return text.data(); }
    std::size_t size() const { return text.size(); }
};

TEST(GlibBytes, OwnTheirContainerUntilTheLastReferenceGoes) {
    Counts counts;
    std::string text(4096, 'x');
    auto const* buffer = text.data();
    // 4096 characters put the text on the heap, so a move keeps the same buffer address, which the
    // next check compares.
    auto bytes = bytes_owning(TrackedBuffer{std::move(text), Tracked(counts)});
    gsize size = 0;
    EXPECT_EQ(g_bytes_get_data(bytes.get(), &size), buffer) << "moved in, not copied";
    EXPECT_EQ(size, 4096u);
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    // The stream holds its own reference to the bytes, so dropping ours must not free the
    // container.
    bytes.reset();
    EXPECT_EQ(counts.frees, 0) << "the stream still reads from it";
    char first = 0;
    EXPECT_EQ(g_input_stream_read(stream.get(), &first, 1, nullptr, nullptr), 1);
    EXPECT_EQ(first, 'x');
    // The stream's reference is the last one, so its release frees the container once.
    stream.reset();
    EXPECT_EQ(counts.frees, 1);
}

} // namespace
} // namespace webshell::detail
