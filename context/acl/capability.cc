// The one capability: the main window, on local pages and on http pages of the loopback host, may
// use the program's own commands, the default sets of the window shell's command groups and of the
// dialog and notification services, and two commands of the opener.

#include "context/acl/capability.h"

#include "webshell/acl/authority.h"

namespace torvelin::acl {
namespace {

constexpr std::string_view windows[] = {"main"};

constexpr std::string_view permissions[] = {
    "__app-acl__:allow-shell-notify",
    "__app-acl__:allow-shell-open-external",
    "__app-acl__:allow-shell-open-viewer",
    "__app-acl__:allow-shell-pick-folder",
    "__app-acl__:allow-shell-ping",
    "__app-acl__:allow-shell-reveal",
    "core:default",
    // These three sets are also members of core:default. Listing them again adds a second, equal
    // series of grants to their commands and allows nothing more.
    "core:event:default",
    "core:window:default",
    "core:webview:default",
    "dialog:default",
    "notification:default",
    // Not "opener:default": its "allow-default-urls" would bring a URL scope along.
    "opener:allow-open-url",
    "opener:allow-reveal-item-in-dir",
};

} // namespace

Capability main_capability() {
    return {windows, true, webshell::LoopbackOriginPatterns, permissions};
}

} // namespace torvelin::acl
