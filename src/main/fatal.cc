/*
 * Reports a start-up failure on standard error and in a blocking dialog, then requests exit code
 * 1.
 */
#include "src/main/fatal.h"

#include "webshell/services/dialog.h"

#include <cstdio>

namespace torvelin {

void fatal(webshell::App const& app, std::string const& message) {
    std::fprintf(stderr, "[torvelin-shell] FATAL: %s\n", message.c_str());
    // The line is flushed before the dialog blocks, so it is visible while the dialog waits.
    std::fflush(stderr);
    app.service<webshell::DialogService>().blocking_message(
        {.title = "TORVELIN could not start", .text = message, .kind = webshell::MessageKind::Info});
    app.exit(1);
}

} // namespace torvelin
