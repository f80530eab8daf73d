#pragma once

#include "webshell/app.h"

#include <string>

namespace torvelin {

// Everything the main thread needs to open the main window on the kernel's page.
struct MainWindowTask {
    webshell::App app;
    std::string url;
    std::string bridge_script;
};

void create_main_window(MainWindowTask task);

} // namespace torvelin
