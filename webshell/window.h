#pragma once
// Labelled windows, each holding one web view. A Window is only a handle: dropping it leaves the
// window open, and it stays valid (its operations do nothing) once the window is gone.

#include "webshell/app.h"

#include <expected>
#include <string>

namespace webshell {

struct LogicalSize {
    int width = 0;
    int height = 0;
};

class Window {
public:
    Window(App app, std::string label) : m_app(std::move(app)), m_label(std::move(label)) {}

    std::string const& label() const { return m_label; }

    // From any thread; called off the main thread they are queued there in the order made.
    std::expected<void, std::string> show() const;
    std::expected<void, std::string> unminimize() const;
    std::expected<void, std::string> set_focus() const;

private:
    std::expected<void, std::string> on_main_thread(void (*operation)(void* gtk_window)) const;

    App m_app;
    std::string m_label;
};

// Builds a window on the main thread. The content is an external address, loaded over the network.
class WindowBuilder {
public:
    WindowBuilder(App app, std::string label, std::string url);

    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(LogicalSize size);
    WindowBuilder& min_inner_size(LogicalSize size);
    // Injected at document start into the main frame only, after the shell's own page scripts.
    WindowBuilder& initialization_script(std::string script);
    // The view takes over the web process that App::prewarm_web_process started, when one is
    // waiting and still up; otherwise it starts its own, as it does without this.
    WindowBuilder& prewarmed_web_process();

    std::expected<Window, std::string> build();

private:
    App m_app;
    std::string m_label;
    std::string m_url;
    std::string m_title;
    LogicalSize m_size{800, 600};
    std::optional<LogicalSize> m_min_size;
    std::vector<std::string> m_scripts;
    bool m_prewarmed = false;
};

} // namespace webshell
