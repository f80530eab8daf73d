/*
 * Carries three page commands, open_url, open_path and reveal_item_in_dir, plus the same
 * operations for the program's own callers. Each text reaches GIO's default-handler launch as a
 * URI: a plain path is turned into a file URI first. Revealing first resolves every path with
 * realpath, then asks the file manager helper. If that helper reports false, it opens each
 * distinct parent folder instead. `handle` finds the command in a fixed table, and each handler
 * reads its arguments from the Invoke before settling the call's resolver.
 */
#include "webshell/services/opener.h"

#include "webshell/detail/file_manager.h"
#include "webshell/detail/glib_ptr.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace webshell {
namespace {

using detail::adopt;
using detail::GCharPtr;
using detail::GErrorSlot;

std::string file_uri(std::string const& path) {
    auto file = adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return uri.get();
}

// The error text is `failure` followed by GIO's message, so a caller passes a prefix that ends in
// ": ".
std::expected<void, std::string> launch_default(std::string const& uri, std::string const& failure) {
    GErrorSlot error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out()))
        return std::unexpected(failure + error.message());
    return {};
}

// For ENOENT (2) this gives "No such file or directory (os error 2)".
std::string os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// With a null buffer, realpath allocates the result, which the unique_ptr frees. errno is read
// straight after the failed call, before anything can overwrite it. Symbolic links are followed,
// so the folder shown is the target's folder.
std::expected<std::string, std::string> canonical_path(std::string const& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected("failed to reveal " + path + ": " + os_error_text(errno));
    return std::string(resolved.get());
}

// The set drops duplicates, so two files in /a launch /a only once. It stops at the first folder
// that fails to open, and folders opened before that stay open.
RevealOutcome open_folders_of(std::vector<std::string> const& canonical, std::string const& failure) {
    std::set<std::string> folders;
    for (auto const& path : canonical) folders.insert(std::filesystem::path(path).parent_path().string());
    for (auto const& folder : folders)
        if (auto opened = launch_default(file_uri(folder), failure); !opened) return opened;
    return {};
}

bool has_scheme(std::string const& text) {
    // The scheme is interned by GLib: nothing to free.
    return g_uri_peek_scheme(text.c_str()) != nullptr;
}

// Reads "paths" (a list of texts) when the call has it, else the single "path".
std::expected<std::vector<std::string>, std::string> reveal_arguments(Invoke const& call) {
    // A null "paths" falls back to the single required "path". An empty list passes, and
    // reveal_items_in_dir then succeeds without contacting anything.
    auto const& list = call.argument("paths");
    if (list.is_null()) return std::vector<std::string>{TRY(call.required_string("path"))};
    if (!list.is_array()) return std::unexpected(call.argument_error("paths", "expected a list of strings"));
    std::vector<std::string> paths;
    for (auto const& item : list) {
        if (!item.is_string()) return std::unexpected(call.argument_error("paths", "expected a list of strings"));
        paths.push_back(item.get<std::string>());
    }
    return paths;
}

// Reads the argument named by `key` and the optional "with". The desktop's default handler is the
// only program a page can reach here: a page may not name one.
std::expected<std::string, std::string> open_arguments(Invoke const& call, std::string const& key) {
    auto text = TRY(call.required_string(key));
    // Any "with" that is present is refused, even an empty string, because the test is whether the
    // optional holds a value.
    if (TRY(call.optional_string("with"))) return std::unexpected("opening with a named program is not supported");
    return text;
}

Result open_url(OpenerService const& opener, Invoke const& call) {
    auto url = TRY(open_arguments(call, "url"));
    // A page reaches the desktop only with the link schemes of the web; the program's own callers
    // use open_url() directly and may pass any text.
    if (!is_page_openable_url(url)) return std::unexpected("not allowed to open " + url);
    return null_or_error(opener.open_url(url));
}

Result open_path(OpenerService const& opener, Invoke const& call) {
    return null_or_error(opener.open_path(TRY(open_arguments(call, "path"))));
}

void handle_open_url(OpenerService const& opener, Invoke& call) { call.resolver.settle(open_url(opener, call)); }

void handle_open_path(OpenerService const& opener, Invoke& call) { call.resolver.settle(open_path(opener, call)); }

// The resolver is moved into the completion, which runs later on the main thread. After this point
// the call's own resolver is no longer used.
void handle_reveal(OpenerService const& opener, Invoke& call) {
    auto paths = reveal_arguments(call);
    if (!paths) return call.resolver.reject(paths.error());
    opener.reveal_items_in_dir(*paths, [resolver = std::move(call.resolver)](RevealOutcome const& outcome) {
        resolver.settle(null_or_error(outcome));
    });
}

// opener.js beside this file, turned into a raw string literal by the build.
constexpr std::string_view PAGE_SCRIPT =
#include "opener.js.inc"
    ;

} // namespace

bool is_page_openable_url(std::string_view url) {
    for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"})
        if (url.size() >= prefix.size() && g_ascii_strncasecmp(url.data(), prefix.data(), prefix.size()) == 0)
            return true;
    return false;
}

std::vector<std::string> OpenerService::page_scripts() const { return {std::string(PAGE_SCRIPT)}; }

// An empty text is refused here, before GIO sees it. A schemeless text such as "example.com" is
// opened as a file named example.com in the working directory.
std::expected<void, std::string> OpenerService::open_url(std::string const& text) const {
    if (text.empty()) return std::unexpected(std::string("failed to open: the address is empty"));
    return launch_default(has_scheme(text) ? text : file_uri(text), "failed to open " + text + ": ");
}

std::expected<void, std::string> OpenerService::open_path(std::string const& path) const {
    if (path.empty()) return std::unexpected(std::string("failed to open: the path is empty"));
    return launch_default(file_uri(path), "failed to open " + path + ": ");
}

void OpenerService::reveal_item_in_dir(std::string const& path, RevealDone done) const {
    reveal_items_in_dir({path}, std::move(done));
}

// Every path is resolved before anything is shown, so the first missing path fails the whole
// request and nothing is revealed.
void OpenerService::reveal_items_in_dir(std::vector<std::string> const& paths, RevealDone done) const {
    if (paths.empty()) return done({});
    std::vector<std::string> canonical;
    for (auto const& path : paths) {
        auto resolved = canonical_path(path);
        if (!resolved) return done(std::unexpected(resolved.error()));
        canonical.push_back(std::move(*resolved));
    }
    std::vector<std::string> uris;
    for (auto const& path : canonical) uris.push_back(file_uri(path));
    // The error names only the first requested path, even when a later folder fails.
    auto failure = "failed to reveal " + paths.front() + ": ";
    // The completion outlives this call, so it keeps its own copies of the canonical paths and the
    // message prefix.
    detail::show_in_file_manager(uris, [canonical, failure, done = std::move(done)](bool shown) {
        if (shown) return done({});
        // No file manager took the request in time: open each folder, so that the items are at least in view.
        done(open_folders_of(canonical, failure));
    });
}

// Returning false leaves an unknown command unanswered by this service.
bool OpenerService::handle(std::string_view command, Invoke& call) {
    using Handler = void (*)(OpenerService const&, Invoke&);
    static constexpr std::pair<std::string_view, Handler> COMMANDS[] = {
        {"open_url", handle_open_url},
        {"open_path", handle_open_path},
        {"reveal_item_in_dir", handle_reveal},
    };
    for (auto const& [name, run] : COMMANDS) {
        if (name != command) continue;
        run(*this, call);
        return true;
    }
    return false;
}

} // namespace webshell
