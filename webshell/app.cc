#include "webshell/app.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/warm_web_process.h"
#include "webshell/detail/web_context.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace webshell {
namespace {

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// A termination signal asks the loop to end the way closing the last window does: an exit request
// without a code, which the run-event callback may turn into a graceful shutdown. It is handled as
// a source of the loop, so nothing runs inside an asynchronous signal handler.
gboolean exit_signal_cb(gpointer data) {
    detail::request_exit(*static_cast<App*>(data), std::nullopt);
    return G_SOURCE_CONTINUE;
}

// SIGTERM and SIGHUP (a kill, a logout) and SIGINT, unless the program was started with SIGINT
// ignored: then it keeps ignoring it, as a program started in the background by a shell must.
void watch_exit_signals(App const& app) {
    struct sigaction sigint_action {};
    ::sigaction(SIGINT, nullptr, &sigint_action);
    bool const sigint_ignored = sigint_action.sa_handler == SIG_IGN;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        if (signal == SIGINT && sigint_ignored) continue;
        auto handle = detail::hand_over(std::make_unique<App>(app));
        g_unix_signal_add_full(G_PRIORITY_DEFAULT, signal, exit_signal_cb, handle.data, handle.destroy);
    }
}

} // namespace

namespace detail {

AppCore& core_of(App const& app) { return *app.m_core; }

void deliver_event(App const& app, RunEvent& event) {
    if (core_of(app).on_event) core_of(app).on_event(app, event);
}

void request_exit(App const& app, std::optional<int> code) {
    auto& core = detail::core_of(app);
    if (core.loop_ended) return;
    RunEvent event(RunEventKind::ExitRequested, code);
    deliver_event(app, event);
    if (event.exit_prevented()) return;
    core.exit_code = code.value_or(0);
    g_main_loop_quit(core.loop);
}

} // namespace detail

void App::run(RunEventCallback on_event) const {
    auto& core = *m_core;
    core.on_event = std::move(on_event);
    core.loop = g_main_loop_new(nullptr, FALSE);
    watch_exit_signals(*this);
    run_on_main_thread([app = *this] {
        // The context declares no windows of its own; the setup hook comes next.
        if (auto& hook = detail::core_of(app).setup_hook) {
            if (auto ready = hook(app); !ready) {
                std::fprintf(stderr, "setup hook failed: %s\n", ready.error().c_str());
                end_process(1);
            }
        }
        RunEvent event(RunEventKind::Ready, std::nullopt);
        detail::deliver_event(app, event);
    });
    g_main_loop_run(core.loop);
    core.loop_ended = true;
    RunEvent exit_event(RunEventKind::Exit, std::nullopt);
    detail::deliver_event(*this, exit_event);
    end_process(core.exit_code);
}

bool App::run_on_main_thread(std::function<void()> task) const {
    if (m_core->loop_ended) return false;
    detail::idle_once(G_PRIORITY_DEFAULT, std::move(task));
    return true;
}

void App::exit(int code) const {
    bool posted = run_on_main_thread([app = *this, code] { detail::request_exit(app, code); });
    if (!posted) end_process(code);
}

void* App::state_by_type(std::type_index type) const {
    auto found = m_core->state.find(type);
    if (found == m_core->state.end()) {
        std::fprintf(stderr, "state not managed: %s\n", type.name());
        std::abort();
    }
    return found->second.get();
}

std::vector<Service*> App::services() const {
    std::vector<Service*> out;
    for (auto& service : m_core->services) out.push_back(service.get());
    return out;
}

std::expected<void, std::string> App::prewarm_web_process() const {
    if (!m_core->on_main_thread()) return std::unexpected("a web process can only be started on the main thread");
    if (!m_core->warm_web_process)
        m_core->warm_web_process = std::make_unique<detail::WarmWebProcess>(m_core->web_context.get());
    return {};
}

std::optional<std::filesystem::path> App::resource_dir() const {
    // An installed program lives in <prefix>/bin and keeps its resources in <prefix>/lib/<program>;
    // a program run from its build folder keeps them beside itself.
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    auto dir = exe.parent_path();
    if (dir.filename() == "bin") return dir.parent_path() / "lib" / exe.filename();
    return dir;
}

AppContext const& App::context() const { return m_core->context; }

Builder::Builder() : m_core(std::make_shared<detail::AppCore>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Service> service) {
    m_core->services.push_back(std::move(service));
    return *this;
}

Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    m_core->state.emplace(type, std::move(value));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    m_core->command_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_core->setup_hook = std::move(hook);
    return *this;
}

std::expected<App, std::string> Builder::build(AppContext context) && {
    m_core->context = std::move(context);
    m_core->main_thread = std::this_thread::get_id();
    App app(m_core);
    for (auto& service : m_core->services) service->initialize(app);
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open a display: set DISPLAY, or run the program under xvfb-run");
    if (auto ready = detail::init_web_context(app, m_core); !ready) return std::unexpected(ready.error());
    return app;
}

} // namespace webshell
