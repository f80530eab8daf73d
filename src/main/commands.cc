/*
 * Routes the program's own IPC commands by name to small handlers. Notify, open-external and
 * open-viewer return a Result that the dispatcher settles on the resolver. Reveal and the folder
 * picker take the resolver away and answer later.
 */
#include "src/main/commands.h"

#include "src/main/kernel/state.h"
#include "src/main/pick_folder.h"
#include "src/main/viewer.h"
#include "webshell/services/notification.h"
#include "webshell/services/opener.h"

#include <string_view>

namespace torvelin {
namespace {

using webshell::App;
using webshell::Invoke;
using webshell::null_or_error;
using webshell::Result;

void shell_reveal(App const& app, Invoke& call) {
    auto path = call.required_string("path");
    // A bad or missing path rejects here, before the resolver is moved into the reveal callback.
    if (!path) return call.resolver.reject(path.error());
    // Answered when the file manager has taken the request or given up; the windows go on meanwhile.
    app.service<webshell::OpenerService>().reveal_item_in_dir(
        *path, [resolver = std::move(call.resolver)](webshell::RevealOutcome const& outcome) {
            // The callback owns the moved resolver, so call.resolver no longer answers; the
            // outcome settles it exactly once.
            resolver.settle(null_or_error(outcome));
        });
}

Result shell_notify(App const& app, Invoke const& call) {
    auto title = TRY(call.required_string("title"));
    // The body may be absent, in which case an empty string is shown.
    auto body = TRY(call.optional_string("body"));
    // Shown in the background: the page never learns whether the desktop displayed it.
    app.service<webshell::NotificationService>().show(std::move(title), body.value_or(""));
    return nullptr;
}

Result shell_open_external(App const& app, Invoke const& call) {
    return null_or_error(app.service<webshell::OpenerService>().open_url(TRY(call.required_string("url"))));
}

Result shell_open_viewer(App const& app, Invoke const& call) {
    auto const& state = app.state<KernelState>();
    return null_or_error(open_viewer(app, state, TRY(call.required_string("url"))));
}

} // namespace

bool handle_invoke(App const& app, Invoke& call) {
    std::string_view name = call.message.command;
    // The ping needs no arguments and resolves at once, which makes it a cheap liveness check.
    if (name == "shell_ping") call.resolver.resolve("pong");
    else if (name == "shell_reveal") shell_reveal(app, call);
    else if (name == "shell_notify") call.resolver.settle(shell_notify(app, call));
    else if (name == "shell_open_external") call.resolver.settle(shell_open_external(app, call));
    else if (name == "shell_open_viewer") call.resolver.settle(shell_open_viewer(app, call));
    else if (name == "shell_pick_folder") pick_folder(app, std::move(call));
    else return false;
    // Only names matched above reach this line; any other name has already returned false with the
    // call unanswered.
    return true;
}

} // namespace torvelin
