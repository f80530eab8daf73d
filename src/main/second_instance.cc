/*
 * Answers a second launch by showing, unminimising and focusing the main window, unless shutdown
 * has begun or no main window exists. The results of those calls are discarded, and the
 * handed-over arguments and directory are not used.
 */
#include "src/main/second_instance.h"

#include "src/main/kernel/state.h"
#include "webshell/window.h"

namespace torvelin {

void on_second_instance(webshell::App const& app, std::vector<std::string>, std::string) {
    auto& state = app.state<KernelState>();
    if (state.exiting.load()) return;
    auto main_window = app.get_window("main");
    if (!main_window) return;
    (void)main_window->show();
    (void)main_window->unminimize();
    (void)main_window->set_focus();
}

} // namespace torvelin
