#pragma once
// The shared inside of every App handle. Fields marked "main thread" are touched only there.

#include "webshell/detail/internal.h"

#include "webshell/app.h"
#include "webshell/detail/glib_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace webshell::detail {

class IpcTransport;
class WarmWebProcess;

struct WindowEntry {
    GtkWindow* window = nullptr; // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;
};

struct AppCore {
    AppContext context;
    std::vector<std::unique_ptr<Service>> services;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;
    CommandHandler command_handler;
    SetupHook setup_hook;
    RunEventCallback on_event;

    std::thread::id main_thread;
    GMainLoop* loop = nullptr;
    std::atomic<bool> loop_ended = false;
    int exit_code = 0;

    // Main thread.
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<GdkPixbuf> default_icon;
    std::unique_ptr<IpcTransport> ipc;
    std::map<std::string, WindowEntry> windows;
    // Started ahead of a window by App::prewarm_web_process; taken by the window that asks for it.
    std::unique_ptr<WarmWebProcess> warm_web_process;

    // Labels of open windows, for lookups from any thread.
    mutable std::mutex labels_mutex;
    std::set<std::string> labels;

    AppCore();
    ~AppCore();
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
};

// Loop-side entry points shared by the files of the layer.
void request_exit(App const& app, std::optional<int> code);
void deliver_event(App const& app, RunEvent& event);

} // namespace webshell::detail
