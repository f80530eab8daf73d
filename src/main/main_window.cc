#include "src/main/main_window.h"

#include "src/main/fatal.h"
#include "webshell/url.h"
#include "webshell/window.h"

#include <cstdio>
#include <cstdlib>

namespace torvelin {

void create_main_window(MainWindowTask task) {
    // The address is made of a fixed prefix, a port and hex digits: failing to parse is a broken invariant.
    auto url = webshell::Url::parse(task.url);
    if (!url) {
        std::fprintf(stderr, "loopback url: %s\n", url.error().c_str());
        std::abort();
    }
    auto window = webshell::WindowBuilder(task.app, "main", url->str())
                      .title("TORVELIN")
                      .inner_size({1280, 860})
                      .min_inner_size({720, 480})
                      .initialization_script(std::move(task.bridge_script))
                      .prewarmed_web_process()
                      .build();
    if (!window) fatal(task.app, "Could not create the window: " + window.error());
}

} // namespace torvelin
