// The window group: what a page may learn about the shell's windows and monitors, and the changes of
// a drag region: the maximize toggle of its double click and the move of its press (which only
// windows granted it may ask for). Every command is about the window
// named by the optional "label" argument, else the calling window. Positions and sizes are physical
// pixels: GTK's logical pixels times the scale factor.
#include "webshell/detail/app_core.h"
#include "webshell/detail/command_groups.h"
#include "webshell/detail/desktop_theme.h"
#include "webshell/detail/window_drag.h"
#include "webshell/detail/window_lookup.h"

#include <algorithm>
#include <array>
#include <utility>

namespace webshell::detail {
namespace {

using Json = nlohmann::json;

Json position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
Json size(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// Nothing is known of a window that is not realized yet: no state, no place.
GdkWindowState state_of(GtkWindow* window) {
    auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

bool has_state(GtkWindow* window, GdkWindowState flag) { return (state_of(window) & flag) != 0; }

Json inner_position(GtkWindow* window) {
    int x = 0, y = 0;
    if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(gdk, &x, &y);
    return position(x, y, scale_of(window));
}

GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{};
    if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_frame_extents(gdk, &frame);
    return frame;
}

Json inner_size(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return size(width, height, scale_of(window));
}

Json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    auto const* model = gdk_monitor_get_model(monitor);
    return {
        {"name", model ? Json(model) : Json(nullptr)},
        {"size", size(area.width, area.height, scale)},
        {"position", position(area.x, area.y, scale)},
        {"scaleFactor", double(scale)},
        {"workArea", {{"position", position(work.x, work.y, scale)}, {"size", size(work.width, work.height, scale)}}},
    };
}

Json current_monitor(GtkWindow* window) {
    auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return nullptr;
    return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
}

using WindowReader = Json (*)(GtkWindow*);

constexpr std::array<std::pair<std::string_view, WindowReader>, 22> WINDOW_READERS{{
    {"scale_factor", [](GtkWindow* w) { return Json(double(scale_of(w))); }},
    {"inner_position", inner_position},
    {"outer_position", [](GtkWindow* w) { auto f = frame_of(w); return position(f.x, f.y, scale_of(w)); }},
    {"inner_size", inner_size},
    {"outer_size", [](GtkWindow* w) { auto f = frame_of(w); return size(f.width, f.height, scale_of(w)); }},
    {"is_fullscreen", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"is_minimized", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
    {"is_maximized", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_MAXIMIZED)); }},
    {"is_always_on_top", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_ABOVE)); }},
    {"is_focused", [](GtkWindow* w) { return Json(bool(gtk_window_is_active(w))); }},
    {"is_decorated", [](GtkWindow* w) { return Json(bool(gtk_window_get_decorated(w))); }},
    {"is_resizable", [](GtkWindow* w) { return Json(bool(gtk_window_get_resizable(w))); }},
    // GTK offers maximizing exactly for resizable windows.
    {"is_maximizable", [](GtkWindow* w) { return Json(bool(gtk_window_get_resizable(w))); }},
    // The shell never takes minimizing away from a window.
    {"is_minimizable", [](GtkWindow*) { return Json(true); }},
    {"is_closable", [](GtkWindow* w) { return Json(bool(gtk_window_get_deletable(w))); }},
    {"is_visible", [](GtkWindow* w) { return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); }},
    {"is_enabled", [](GtkWindow* w) { return Json(bool(gtk_widget_get_sensitive(GTK_WIDGET(w)))); }},
    {"title", [](GtkWindow* w) { auto const* t = gtk_window_get_title(w); return Json(t ? t : ""); }},
    {"current_monitor", current_monitor},
    // Concepts of mobile systems that a desktop window does not have.
    {"activity_name", [](GtkWindow*) { return Json(nullptr); }},
    {"scene_identifier", [](GtkWindow*) { return Json(nullptr); }},
    {"internal_toggle_maximize", [](GtkWindow* w) {
         if (!gtk_window_get_resizable(w)) return Json(nullptr);
         if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
         else gtk_window_maximize(w);
         return Json(nullptr);
     }},
}};

// The window named by the optional "label" argument, else the caller's.
std::expected<WindowEntry, std::string> target_of(App const& app, Invoke const& call) {
    auto label = TRY(call.optional_string("label"));
    return target_window(app, label.value_or(call.message.window_label));
}

// Answered when the desktop portal has answered, or failed to.
void answer_theme(Invoke const& call) {
    read_desktop_theme([resolver = call.resolver](std::optional<Theme> theme) {
        if (!theme) return resolver.resolve(nullptr);
        resolver.resolve(*theme == Theme::Dark ? "dark" : "light");
    });
}

// A move of the window from the press on its page that asked for it.
Result start_dragging(WindowEntry const& entry) {
    TRY(begin_move_from_press(entry.window, entry.view));
    return nullptr;
}

std::vector<GdkMonitor*> monitors() {
    auto* display = gdk_display_get_default();
    std::vector<GdkMonitor*> out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        out.push_back(gdk_display_get_monitor(display, i));
    return out;
}

// The monitor whose area holds the point (physical pixels), if any.
Result monitor_from_point(Invoke const& call) {
    auto point_x = TRY(call.required_number("x"));
    auto point_y = TRY(call.required_number("y"));
    for (auto* monitor : monitors()) {
        int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        double x = point_x / scale, y = point_y / scale;
        if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height)
            return monitor_json(monitor);
    }
    return Json(nullptr);
}

Json cursor_position() {
    auto* display = gdk_display_get_default();
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    auto* monitor = gdk_display_get_monitor_at_point(display, x, y);
    return position(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

// The commands that need no particular window; none when `command` is not one of them.
std::optional<Result> answer_without_window(App const& app, std::string_view command, Invoke const& call) {
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (auto const& [label, entry] : detail::core_of(app).windows) labels.push_back(label);
        return labels;
    }
    if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
    if (command == "available_monitors") {
        Json all = Json::array();
        for (auto* monitor : monitors()) all.push_back(monitor_json(monitor));
        return all;
    }
    if (command == "monitor_from_point") return monitor_from_point(call);
    if (command == "cursor_position") return cursor_position();
    return std::nullopt;
}

} // namespace

// The changing commands other than the maximize toggle and the drag are refused by the access rules
// before they get here; they are not served.
bool handle_window_group(App const& app, std::string_view command, Invoke& call) {
    if (auto answer = answer_without_window(app, command, call)) {
        call.resolver.settle(std::move(*answer));
        return true;
    }
    bool by_window = command == "theme" || command == "start_dragging" ||
                     std::ranges::any_of(WINDOW_READERS, [&](auto const& reader) { return reader.first == command; });
    if (!by_window) return false;
    auto window = target_of(app, call);
    if (!window) call.resolver.reject(window.error());
    else if (command == "theme") answer_theme(call);
    else if (command == "start_dragging") call.resolver.settle(start_dragging(*window));
    else
        for (auto const& [name, read] : WINDOW_READERS)
            if (name == command) call.resolver.resolve(read(window->window));
    return true;
}

} // namespace webshell::detail
