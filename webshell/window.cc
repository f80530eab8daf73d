#include "webshell/window.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/ipc.h"
#include "webshell/detail/page_scripts.h"
#include "webshell/detail/warm_web_process.h"
#include "webshell/detail/web_process_watch.h"
#include "webshell/detail/window_lookup.h"

namespace webshell {
namespace {

using detail::AppCore;
using UserScriptPtr = detail::GOwned<WebKitUserScript, webkit_user_script_unref>;

struct ClosedWindow {
    App app;
    std::string label;
};

// The last open window closing asks the loop to end, without an exit code.
void on_window_destroyed_cb(GtkWidget*, gpointer data) {
    auto* closed = static_cast<ClosedWindow*>(data);
    auto& core = detail::core_of(closed->app);
    core.windows.erase(closed->label);
    bool last = false;
    {
        std::lock_guard lock(core.labels_mutex);
        core.labels.erase(closed->label);
        last = core.labels.empty();
    }
    if (last) detail::request_exit(closed->app, std::nullopt);
}

// A view with a related view shares its web process; its own content manager still holds its scripts.
WebKitWebView* make_web_view(AppCore& core, std::string const& label, std::vector<std::string> const& window_scripts,
                             WebKitWebView* related_view) {
    // One content manager per view: its IPC handler answers for this window alone.
    auto content = detail::adopt(webkit_user_content_manager_new());
    core.ipc->attach(content.get(), label);
    auto add = [&content](std::string const& source) {
        UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    };
    for (auto const& source : detail::shell_page_scripts(core)) add(source);
    for (auto const& source : window_scripts) add(source);
    // A related view takes its context from the view it is related to, and may not be given one.
    auto* view = WEBKIT_WEB_VIEW(related_view ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view,
                                                             "user-content-manager", content.get(), nullptr)
                                              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                             core.web_context.get(), "user-content-manager",
                                                             content.get(), nullptr));
    detail::attach_web_view(core, view);
    return view;
}

} // namespace

WindowBuilder::WindowBuilder(App app, std::string label, std::string url)
    : m_app(std::move(app)), m_label(std::move(label)), m_url(std::move(url)) {}

WindowBuilder& WindowBuilder::title(std::string title) {
    m_title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(LogicalSize size) {
    m_size = size;
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(LogicalSize size) {
    m_min_size = size;
    return *this;
}

WindowBuilder& WindowBuilder::initialization_script(std::string script) {
    m_scripts.push_back(std::move(script));
    return *this;
}

WindowBuilder& WindowBuilder::prewarmed_web_process() {
    m_prewarmed = true;
    return *this;
}

std::expected<Window, std::string> WindowBuilder::build() {
    auto& core = detail::core_of(m_app);
    if (!core.on_main_thread()) return std::unexpected("windows can only be created on the main thread");
    if (core.windows.contains(m_label)) return std::unexpected("a window with label `" + m_label + "` already exists");

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, m_title.c_str());
    gtk_window_set_default_size(window, m_size.width, m_size.height);
    if (m_min_size) {
        GdkGeometry geometry{};
        geometry.min_width = m_min_size->width;
        geometry.min_height = m_min_size->height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (core.default_icon) gtk_window_set_icon(window, core.default_icon.get());
    gtk_widget_set_name(GTK_WIDGET(window), m_label.c_str());

    // The web view fills a vertical box, where a menu bar can be put above it.
    // A started web process is handed over with the view's first load; the hidden view that kept it
    // is let go when this function ends, and the process lives on with the view's page.
    auto warm = m_prewarmed ? std::move(core.warm_web_process) : nullptr;
    auto* view = make_web_view(core, m_label, m_scripts, warm ? warm->related_view() : nullptr);
    detail::watch_web_process(view, m_label);
    auto* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), content);
    detail::connect_owned(window, "destroy", G_CALLBACK(on_window_destroyed_cb),
                          std::make_unique<ClosedWindow>(m_app, m_label));
    core.windows[m_label] = {window, view};
    {
        std::lock_guard lock(core.labels_mutex);
        core.labels.insert(m_label);
    }
    webkit_web_view_load_uri(view, m_url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
    return Window(m_app, m_label);
}

// Defined with the windows: a label is known from the moment its window is built until it is destroyed.
std::optional<Window> App::get_window(std::string const& label) const {
    std::lock_guard lock(m_core->labels_mutex);
    if (!m_core->labels.contains(label)) return std::nullopt;
    return Window(*this, label);
}

std::expected<void, std::string> Window::on_main_thread(void (*operation)(void* gtk_window)) const {
    auto run = [app = m_app, label = m_label, operation] {
        if (auto found = detail::find_window(app, label)) operation(found->window);
    };
    if (detail::core_of(m_app).on_main_thread()) {
        run();
        return {};
    }
    if (!m_app.run_on_main_thread(run)) return std::unexpected("the event loop has ended");
    return {};
}

std::expected<void, std::string> Window::show() const {
    return on_main_thread([](void* window) { gtk_widget_show(GTK_WIDGET(window)); });
}

std::expected<void, std::string> Window::unminimize() const {
    return on_main_thread([](void* window) { gtk_window_deiconify(GTK_WINDOW(window)); });
}

std::expected<void, std::string> Window::set_focus() const {
    return on_main_thread([](void* window) { gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME); });
}

} // namespace webshell
