#pragma once
// One running instance per user session. While the shell is built the service claims a name on the
// session bus derived from the application identifier. The first launch keeps the name and serves a
// method through which later launches hand over their arguments and working directory; a later
// launch makes that call and ends its process with status 0 before any window exists.
//
// Threads: the first instance serves the bus on a thread of its own (with its own main context), and
// the callback runs there, never on the main thread.

#include "webshell/app.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

class SingleInstanceService : public Service {
public:
    using Callback = std::function<void(App const&, std::vector<std::string> argv, std::string cwd)>;

    explicit SingleInstanceService(Callback);
    ~SingleInstanceService() override;

    std::string_view name() const override { return "single-instance"; }
    // Ends the process (status 0) when another instance holds the name; otherwise returns, serving
    // the name when the session bus could be reached.
    void initialize(App const& app) override;

private:
    class Server;

    Callback m_callback;
    std::unique_ptr<Server> m_server;
};

namespace single_instance {

// "<identifier>.SingleInstance".
std::string bus_name(std::string_view identifier);
// "/" + the bus name with "." → "/" and "-" → "_".
std::string object_path(std::string_view bus_name);

struct Environment {
    std::optional<std::string> bus_address;  // DBUS_SESSION_BUS_ADDRESS
    std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
};

// The session bus address the environment names, without ever falling back to autolaunching a bus:
// the address variable when set, else the "bus" socket in the runtime directory when it exists.
// Autolaunch entries of an address are dropped.
std::optional<std::string> session_bus_address(Environment const& environment);

// NUL-separated arguments as /proc/<pid>/cmdline holds them; invalid UTF-8 is replaced lossily.
std::vector<std::string> split_command_line(std::string_view raw);

} // namespace single_instance

} // namespace webshell
