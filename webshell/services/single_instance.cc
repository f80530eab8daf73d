/*
 * Decides at startup whether this process is the first instance of the program. It finds a session
 * bus address in the environment and connects under a five-second deadline. It exports a method
 * object at a path derived from the program's identifier, then requests a well-known name without
 * queueing. The owner serves incoming calls on a thread of its own with a private main context and
 * passes each caller's argv and working directory to the callback. A later launch sends its own
 * command line to the owner and exits. With no bus or a failed claim, the program runs on as
 * usual.
 */
#include "webshell/services/single_instance.h"

#include "webshell/detail/glib_ptr.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <stop_token>
#include <thread>
#include <unistd.h>

namespace webshell {
namespace single_instance {

// For the identifier "a.b-c" this gives "a.b-c.SingleInstance".
std::string bus_name(std::string_view identifier) { return std::string(identifier) + ".SingleInstance"; }

// "a.b-c.SingleInstance" becomes "/a/b_c/SingleInstance". '-' is allowed in a bus name but not in
// an object path. claim() rejects anything still invalid, such as an empty segment from "..".
std::string object_path(std::string_view bus_name) {
    std::string path = "/";
    for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

namespace {

// GIO would start a private bus of its own for an "autolaunch:" entry; a launch that finds no bus
// must simply run on as the first instance instead.
std::optional<std::string> without_autolaunch(std::string_view address) {
    // "autolaunch:;unix:path=/x" keeps "unix:path=/x". A list with only autolaunch or empty
    // entries yields nullopt, so the caller runs without a bus.
    std::string kept;
    while (!address.empty()) {
        auto end = address.find(';');
        auto entry = address.substr(0, end);
        address = end == std::string_view::npos ? std::string_view{} : address.substr(end + 1);
        if (entry.empty() || entry.starts_with("autolaunch:")) continue;
        if (!kept.empty()) kept += ';';
        kept += entry;
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

// D-Bus strings must be valid UTF-8, so invalid bytes are replaced rather than failing the whole
// call.
std::string lossy_utf8(std::string_view text) {
    detail::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return valid.get();
}

} // namespace

// A set DBUS_SESSION_BUS_ADDRESS decides alone, even when filtering leaves nothing; the runtime
// directory is consulted only when it is unset. That directory must be absolute and hold an
// existing "bus" socket, whose path is escaped for the address syntax.
std::optional<std::string> session_bus_address(Environment const& environment) {
    if (environment.bus_address) return without_autolaunch(*environment.bus_address);
    if (!environment.runtime_dir || !environment.runtime_dir->starts_with('/')) return std::nullopt;
    auto socket = std::filesystem::path(*environment.runtime_dir) / "bus";
    std::error_code error;
    if (!std::filesystem::exists(socket, error)) return std::nullopt;
    detail::GCharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
    return std::string("unix:path=") + escaped.get();
}

// "app\0--x\0" gives ["app", "--x"]. The trailing NUL adds no empty argument, but "a\0\0b" keeps
// an empty one in the middle.
std::vector<std::string> split_command_line(std::string_view raw) {
    std::vector<std::string> arguments;
    while (!raw.empty()) {
        auto end = raw.find('\0');
        arguments.push_back(lossy_utf8(raw.substr(0, end)));
        raw = end == std::string_view::npos ? std::string_view{} : raw.substr(end + 1);
    }
    return arguments;
}

} // namespace single_instance

namespace {

using detail::GErrorSlot;
using detail::GObjectPtr;
using detail::GVariantPtr;
using detail::MainContextPtr;
using detail::NodeInfoPtr;
using detail::VariantIterPtr;

// These names must match INTROSPECTION_XML, since both the owner and a later launch address the
// method through them.
constexpr const char* INTERFACE_NAME = "org.SingleInstance.DBus";
constexpr const char* METHOD_NAME = "ExecuteCallback";
constexpr const char* INTROSPECTION_XML = R"(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg name="argv" type="as" direction="in"/>
      <arg name="cwd" type="s" direction="in"/>
    </method>
  </interface>
</node>)";

// No bus call of a launch may hold it up for long: a bus that does not answer is treated as none.
constexpr auto BUS_TIMEOUT = std::chrono::seconds(5);
// This is the same limit as BUS_TIMEOUT, in the millisecond form that GDBus calls take.
constexpr int BUS_TIMEOUT_MS = 5000;
// Without queueing, a taken name is answered with EXISTS rather than placing this process in line
// for it.
constexpr guint32 DBUS_NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr guint32 DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER = 1;
constexpr guint32 DBUS_REQUEST_NAME_REPLY_EXISTS = 3;
constexpr guint32 DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER = 4;


// Makes `context` the thread's default while in scope, so that GDBus delivers the connection's
// signals and method calls made under it there.
class ThreadDefaultContext {
public:
    explicit ThreadDefaultContext(GMainContext* context) : m_context(context) {
        g_main_context_push_thread_default(m_context);
    }
    ~ThreadDefaultContext() { g_main_context_pop_thread_default(m_context); }
    ThreadDefaultContext(ThreadDefaultContext const&) = delete;
    ThreadDefaultContext& operator=(ThreadDefaultContext const&) = delete;

private:
    GMainContext* m_context;
};

// Cancels `cancellable` unless it goes out of scope within `after`.
class Deadline {
public:
    // The jthread's destructor requests a stop, which wakes the wait at once. Only a wait that
    // runs its full length cancels. The cancellable is declared before the Deadline in connect, so
    // the thread is joined before the cancellable is released.
    Deadline(GCancellable* cancellable, std::chrono::milliseconds after)
        : m_thread([cancellable, after](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any woken;
              std::unique_lock lock(mutex);
              if (!woken.wait_for(lock, stop, after, [&stop] { return stop.stop_requested(); }))
                  g_cancellable_cancel(cancellable);
          }) {}

private:
    std::jthread m_thread;
};

// Authentication and the message-bus handshake both run under the deadline. A failure or timeout
// yields a null connection, and the error is dropped.
GObjectPtr<GDBusConnection> connect(std::string const& address) {
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    Deadline deadline(cancellable.get(), BUS_TIMEOUT);
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GErrorSlot error;
    return GObjectPtr<GDBusConnection>(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable.get(), error.out()));
}

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return single_instance::split_command_line(raw);
}

// A working directory that cannot be read, or is not UTF-8, is sent as an empty string.
std::string own_working_directory() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error || !g_utf8_validate(path.c_str(), -1, nullptr)) return {};
    return path.string();
}

std::optional<std::string> address_from_environment() {
    auto read = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return value;
        return std::nullopt;
    };
    return single_instance::session_bus_address({read("DBUS_SESSION_BUS_ADDRESS"), read("XDG_RUNTIME_DIR")});
}

// A later launch: hand the arguments over to the instance that holds the name, whatever the outcome.
[[noreturn]] void hand_over_and_exit(std::string const& address, std::string const& name, std::string const& path) {
    // The reply and any failure are ignored. This launch exits with status 0 either way, and
    // NO_AUTO_START keeps the bus from starting a service for the name.
    if (auto connection = connect(address)) {
        auto arguments = own_arguments();
        std::vector<const gchar*> pointers;
        for (auto const& argument : arguments) pointers.push_back(argument.c_str());
        auto cwd = own_working_directory();
        auto* parameters = g_variant_new("(@ass)", g_variant_new_strv(pointers.data(), gssize(pointers.size())),
                                         cwd.c_str());
        GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), name.c_str(), path.c_str(), INTERFACE_NAME,
                                                      METHOD_NAME, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, BUS_TIMEOUT_MS, nullptr,
                                                      nullptr));
    }
    // _exit skips stdio's own flushing, so buffered output is flushed here first.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

} // namespace

// The first instance's side: the exported object on a connection whose calls are served on a
// thread of its own.
class SingleInstanceService::Server {
public:
    enum class Claim { Owner, Taken, Failed };

    // m_callback refers to the service's member, which stays valid because the service owns the
    // Server through m_server.
    Server(App app, Callback const& callback, std::string name)
        : m_app(std::move(app)), m_callback(callback), m_name(std::move(name)),
          m_path(single_instance::object_path(m_name)), m_context(g_main_context_new()) {}

    // The flag is set before the wakeup so that the blocked iteration returns and the loop sees
    // it. The object is unregistered only after the thread has joined, so no call is running
    // meanwhile.
    ~Server() {
        if (m_thread.joinable()) {
            m_stopping = true;
            g_main_context_wakeup(m_context.get());
            m_thread.join();
        }
        if (m_registration != 0) g_dbus_connection_unregister_object(m_connection.get(), m_registration);
    }

    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    // The object is exported before the name is asked for, so whoever finds the name finds the method.
    Claim claim(std::string const& address) {
        if (!g_dbus_is_name(m_name.c_str()) || !g_variant_is_object_path(m_path.c_str())) return Claim::Failed;
        // The connection is created with m_context as the thread default, so its method calls are
        // dispatched there and not on the caller's thread.
        ThreadDefaultContext scope(m_context.get());
        m_connection = connect(address);
        if (!m_connection || !export_object()) return Claim::Failed;
        GVariantPtr reply(g_dbus_connection_call_sync(
            m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", m_name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, nullptr));
        if (!reply) return Claim::Failed;
        guint32 answer = 0;
        g_variant_get(reply.get(), "(u)", &answer);
        if (answer == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || answer == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
            return Claim::Owner;
        return answer == DBUS_REQUEST_NAME_REPLY_EXISTS ? Claim::Taken : Claim::Failed;
    }

    // Calls that came in since the claim wait in the context and are served from here on.
    void serve() {
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "single-instance");
            ThreadDefaultContext scope(m_context.get());
            while (!m_stopping) g_main_context_iteration(m_context.get(), TRUE);
        });
    }

    std::string const& name() const { return m_name; }
    std::string const& path() const { return m_path; }

private:
    bool export_object() {
        GErrorSlot error;
        NodeInfoPtr node(g_dbus_node_info_new_for_xml(INTROSPECTION_XML, error.out()));
        if (!node) return false;
        // `this` is the registration's user data, so the Server must stay at one address; it lives
        // on the heap.
        static constexpr GDBusInterfaceVTable vtable{on_method_call_cb, nullptr, nullptr, {}};
        m_registration = g_dbus_connection_register_object(m_connection.get(), m_path.c_str(), node->interfaces[0],
                                                           &vtable, this, nullptr, error.out());
        return m_registration != 0;
    }

    // GDBus has checked the call against the introspection data: only ExecuteCallback with (as, s)
    // arrives here.
    static void on_method_call_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* server = static_cast<Server*>(data);
        GVariantIter* raw_iter = nullptr;
        const gchar* cwd = nullptr;
        // "&s" borrows strings from `parameters`, so both are copied before the reply. Replying
        // before the callback lets the later launch exit without waiting for the callback to
        // finish. The callback runs on the server thread.
        g_variant_get(parameters, "(as&s)", &raw_iter, &cwd);
        VariantIterPtr iter(raw_iter);
        std::vector<std::string> argv;
        const gchar* argument = nullptr;
        while (g_variant_iter_next(iter.get(), "&s", &argument)) argv.emplace_back(argument);
        std::string directory = cwd;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        server->m_callback(server->m_app, std::move(argv), std::move(directory));
    }

    App m_app;
    Callback const& m_callback;
    std::string m_name;
    std::string m_path;
    MainContextPtr m_context;
    GObjectPtr<GDBusConnection> m_connection;
    guint m_registration = 0;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

SingleInstanceService::SingleInstanceService(Callback callback) : m_callback(std::move(callback)) {}

SingleInstanceService::~SingleInstanceService() = default;

void SingleInstanceService::initialize(App const& app) {
    auto address = address_from_environment();
    if (!address) return;
    auto name = single_instance::bus_name(app.context().settings.identifier);
    // On Failed the Server is destroyed at the end of this function, and its destructor
    // unregisters any object already exported.
    auto server = std::make_unique<Server>(app, m_callback, std::move(name));
    switch (server->claim(*address)) {
    case Server::Claim::Owner:
        server->serve();
        m_server = std::move(server);
        return;
    case Server::Claim::Taken:
        // hand_over_and_exit never returns, so this case does not fall into Failed.
        hand_over_and_exit(*address, server->name(), server->path());
    case Server::Claim::Failed:
        return;
    }
}

} // namespace webshell
