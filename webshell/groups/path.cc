// The path group: well-known directories and lexical path arithmetic.
#include "webshell/detail/command_groups.h"
#include "webshell/groups/path_logic.h"

#include <glib.h>

#include <array>
#include <filesystem>
#include <functional>

namespace webshell::detail {
namespace {

// The application's own directories are named after its identifier.
std::optional<std::string> app_directory(App const& app, const char* base) {
    // join_below gives none for an identifier that is absolute or climbs out with "..", and
    // resolve_directory then reports the directory as unknown.
    return paths::join_below(base, app.context().settings.identifier);
}

std::optional<std::string> special_directory(GUserDirectory kind) {
    // GLib gives NULL for an XDG user directory that is not set up, which becomes none here.
    const char* found = g_get_user_special_dir(kind);
    return found ? std::optional<std::string>(found) : std::nullopt;
}

using DirectoryLookup = std::function<std::optional<std::string>(App const&)>;

std::optional<std::string> directory_of(App const& app, std::string_view kind) {
    // The table is built on each call and searched linearly; a kind that is not listed gives none,
    // as does a listed one whose lookup finds nothing.
    std::array<std::pair<std::string_view, DirectoryLookup>, 15> const kinds{{
        {"app_data", [](App const& a) { return app_directory(a, g_get_user_data_dir()); }},
        {"app_config", [](App const& a) { return app_directory(a, g_get_user_config_dir()); }},
        {"app_cache", [](App const& a) { return app_directory(a, g_get_user_cache_dir()); }},
        // Logs are state: worth keeping across runs, not worth carrying to another machine.
        {"app_log", [](App const& a) { return app_directory(a, g_get_user_state_dir()); }},
        {"home", [](App const&) { return std::optional<std::string>(g_get_home_dir()); }},
        {"desktop", [](App const&) { return special_directory(G_USER_DIRECTORY_DESKTOP); }},
        {"documents", [](App const&) { return special_directory(G_USER_DIRECTORY_DOCUMENTS); }},
        {"downloads", [](App const&) { return special_directory(G_USER_DIRECTORY_DOWNLOAD); }},
        {"pictures", [](App const&) { return special_directory(G_USER_DIRECTORY_PICTURES); }},
        {"music", [](App const&) { return special_directory(G_USER_DIRECTORY_MUSIC); }},
        {"videos", [](App const&) { return special_directory(G_USER_DIRECTORY_VIDEOS); }},
        {"public", [](App const&) { return special_directory(G_USER_DIRECTORY_PUBLIC_SHARE); }},
        {"templates", [](App const&) { return special_directory(G_USER_DIRECTORY_TEMPLATES); }},
        {"resource",
         [](App const& a) {
             auto dir = a.resource_dir();
             // None when the application has no resource directory.
             return dir ? std::optional<std::string>(dir->string()) : std::nullopt;
         }},
        {"temp", [](App const&) { return std::optional<std::string>(g_get_tmp_dir()); }},
    }};
    for (auto const& [name, lookup] : kinds)
        if (name == kind) return lookup(app);
    return std::nullopt;
}

Result resolve_directory(App const& app, Invoke const& call) {
    auto kind = TRY(call.required_string("directory"));
    auto relative = TRY(call.optional_string("path"));
    auto base = directory_of(app, kind);
    if (!base) return std::unexpected("unknown path: the " + kind + " directory is not known here");
    // An absent "path" joins "", which normalises to ".", so the answer is the base itself; with
    // base "/b", "logs/x" gives "/b/logs/x", while "../x" or "/x" is rejected.
    auto joined = paths::join_below(*base, relative.value_or(""));
    if (!joined) return std::unexpected(call.argument_error("path", "expected a relative path that stays inside the directory"));
    return *joined;
}

Result resolve(Invoke const& call) {
    auto parts = TRY(call.string_array("paths"));
    std::error_code error;
    // Relative parts are resolved against the process's current directory, read afresh for each
    // call.
    auto cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected("cannot read the current directory: " + error.message());
    return paths::resolve(parts, cwd.string());
}

// A purely lexical join of the "paths" string array, with no current directory involved.
Result join(Invoke const& call) { return paths::join(TRY(call.string_array("paths"))); }

// The commands that take one path and compute an answer from it alone.
Result on_path(Invoke const& call, std::function<nlohmann::json(std::string const&)> const& compute) {
    // A missing or non-string "path" rejects the call before `compute` runs.
    return compute(TRY(call.required_string("path")));
}

Result basename(Invoke const& call) {
    auto ext = TRY(call.optional_string("ext"));
    // An absent "ext" strips nothing, since basename ignores an empty extension.
    return on_path(call, [&](std::string const& path) { return paths::basename(path, ext.value_or("")); });
}

std::optional<Result> answer(App const& app, std::string_view command, Invoke const& call) {
    // Each command name is tried in turn; none for a name that is not in this group.
    if (command == "resolve_directory") return resolve_directory(app, call);
    if (command == "resolve") return resolve(call);
    if (command == "join") return join(call);
    if (command == "basename") return basename(call);
    // Each lambda's string or bool result converts to JSON for the answer.
    if (command == "normalize") return on_path(call, [](auto const& path) { return paths::normalize(path); });
    if (command == "dirname") return on_path(call, [](auto const& path) { return paths::dirname(path); });
    if (command == "extname") return on_path(call, [](auto const& path) { return paths::extname(path); });
    if (command == "is_absolute") return on_path(call, [](auto const& path) { return paths::is_absolute(path); });
    return std::nullopt;
}

} // namespace

bool handle_path_group(App const& app, std::string_view command, Invoke& call) {
    auto result = answer(app, command, call);
    // Unknown names return false unanswered; every known one is settled, with its value or its
    // argument error.
    if (!result) return false;
    call.resolver.settle(std::move(*result));
    return true;
}

} // namespace webshell::detail
