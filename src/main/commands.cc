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

// Replies null on success and the error text otherwise.
void reply(Invoke& call, std::expected<void, std::string> const& outcome) {
    if (outcome) call.resolver.resolve(nullptr);
    else call.resolver.reject(outcome.error());
}

void shell_reveal(App const& app, Invoke& call) {
    auto path = call.required_string("path");
    if (!path) return call.resolver.reject(path.error());
    // Answered when the file manager has taken the request or given up; the windows go on meanwhile.
    app.service<webshell::OpenerService>().reveal_item_in_dir(
        *path, [resolver = call.resolver](webshell::RevealOutcome const& outcome) {
            if (outcome) return resolver.resolve(nullptr);
            resolver.reject(outcome.error());
        });
}

void shell_notify(App const& app, Invoke& call) {
    auto title = call.required_string("title");
    if (!title) return call.resolver.reject(title.error());
    auto body = call.optional_string("body");
    if (!body) return call.resolver.reject(body.error());
    // Shown in the background: the page never learns whether the desktop displayed it.
    app.service<webshell::NotificationService>().show(std::move(*title), body->value_or(""));
    call.resolver.resolve(nullptr);
}

void shell_open_external(App const& app, Invoke& call) {
    auto url = call.required_string("url");
    if (!url) return call.resolver.reject(url.error());
    reply(call, app.service<webshell::OpenerService>().open_url(*url));
}

void shell_open_viewer(App const& app, Invoke& call) {
    auto const& state = app.state<KernelState>();
    auto path = call.required_string("url");
    if (!path) return call.resolver.reject(path.error());
    reply(call, open_viewer(app, state, *path));
}

} // namespace

bool handle_invoke(App const& app, Invoke& call) {
    std::string_view name = call.message.command;
    if (name == "shell_ping") call.resolver.resolve("pong");
    else if (name == "shell_reveal") shell_reveal(app, call);
    else if (name == "shell_notify") shell_notify(app, call);
    else if (name == "shell_open_external") shell_open_external(app, call);
    else if (name == "shell_open_viewer") shell_open_viewer(app, call);
    else if (name == "shell_pick_folder") pick_folder(app, std::move(call));
    else return false;
    return true;
}

} // namespace torvelin
