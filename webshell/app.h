#pragma once
// The window shell: an application built from an AppContext, with services, managed state, windows
// and a GTK main loop that owns the main thread until the process ends.
//
// Threads: the main thread runs the loop and is the only one that touches GTK. Every other thread
// reaches it by posting a task (`run_on_main_thread`); window operations called elsewhere post
// themselves. Run events (ready, exit requested, exit) are delivered on the main thread.

#include "webshell/context.h"
#include "webshell/invoke.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace webshell {

class App;

namespace detail {
struct AppCore;
// The window shell's own way into an application's internals; App itself offers none.
AppCore& core_of(App const& app);
} // namespace detail
class Window;

enum class RunEventKind { Ready, ExitRequested, Exit };

class RunEvent {
public:
    RunEvent(RunEventKind kind, std::optional<int> code) : m_kind(kind), m_code(code) {}
    RunEventKind kind() const { return m_kind; }
    // The exit code of an exit request; none when the last window closed.
    std::optional<int> exit_code() const { return m_code; }
    // Only meaningful while an exit-requested event is being delivered.
    void prevent_exit() { m_prevented = true; }
    bool exit_prevented() const { return m_prevented; }

private:
    RunEventKind m_kind;
    std::optional<int> m_code;
    bool m_prevented = false;
};

// A desktop service: initialised in registration order while the shell is built; it may bring page
// scripts for every page and answer the commands "plugin:<name>|<command>".
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    virtual void initialize(App const&) {}
    virtual std::vector<std::string> page_scripts() const { return {}; }
    // Returns false when the service has no such command.
    virtual bool handle(std::string_view, Invoke&) { return false; }
};

using RunEventCallback = std::function<void(App const&, RunEvent&)>;
using SetupHook = std::function<std::expected<void, std::string>(App const&)>;

// A cheap, cloneable handle; clones may move to other threads.
class App {
public:
    explicit App(std::shared_ptr<detail::AppCore> core) : m_core(std::move(core)) {}

    // Hands the main thread to the event loop for good; the process ends with the loop's exit code.
    // From then on SIGTERM, SIGHUP and SIGINT (unless SIGINT was ignored at that moment) each raise
    // an exit request without a code, as closing the last window does.
    [[noreturn]] void run(RunEventCallback on_event) const;

    // Queues a task for the main thread. False once the loop has ended (the task is then dropped).
    bool run_on_main_thread(std::function<void()> task) const;

    // Asks the loop to end with `code`, from any thread: an exit request that the run-event callback
    // may prevent. When the loop can no longer take it, the process ends at once with that code.
    void exit(int code) const;

    template <typename T>
    T& state() const {
        return *static_cast<T*>(state_by_type(typeid(T)));
    }

    template <typename T>
    T& service() const {
        for (auto* candidate : services())
            if (auto* found = dynamic_cast<T*>(candidate)) return *found;
        std::abort();
    }

    // Starts a web process ahead of a window, for a program that waits before it knows what its
    // first window will show: the next window built with WindowBuilder::prewarmed_web_process()
    // takes it over, and its page loads without waiting for a process to start. Nothing is shown.
    // Main thread; while one process waits, another call does nothing.
    std::expected<void, std::string> prewarm_web_process() const;

    std::optional<Window> get_window(std::string const& label) const;
    std::optional<std::filesystem::path> resource_dir() const;
    AppContext const& context() const;

private:
    friend detail::AppCore& detail::core_of(App const& app);

    void* state_by_type(std::type_index type) const;
    std::vector<Service*> services() const;

    std::shared_ptr<detail::AppCore> m_core;
};

class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& plugin(std::unique_ptr<Service> service);

    template <typename T>
    Builder& manage(T value) {
        auto owned = std::make_shared<T>(std::move(value));
        return manage_erased(typeid(T), std::shared_ptr<void>(owned, owned.get()));
    }
    // For state that cannot move (it holds locks or atomics): built in place.
    template <typename T, typename... Args>
    Builder& manage_new(Args&&... args) {
        auto owned = std::make_shared<T>(std::forward<Args>(args)...);
        return manage_erased(typeid(T), std::shared_ptr<void>(owned, owned.get()));
    }

    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);

    // Initialises the services in their order, then the display and the web context.
    std::expected<App, std::string> build(AppContext context) &&;

private:
    Builder& manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<detail::AppCore> m_core;
};

} // namespace webshell
