// The path group: well-known directories and lexical path arithmetic.
#include "webshell/detail/command_groups.h"
#include "webshell/groups/path_logic.h"

#include <glib.h>

#include <array>
#include <filesystem>
#include <functional>

namespace webshell::detail {
namespace {

using Answer = std::expected<nlohmann::json, std::string>;

// The application's own directories are named after its identifier.
std::optional<std::string> app_directory(App const& app, const char* base) {
    return paths::join_below(base, app.context().settings.identifier);
}

std::optional<std::string> special_directory(GUserDirectory kind) {
    const char* found = g_get_user_special_dir(kind);
    return found ? std::optional<std::string>(found) : std::nullopt;
}

using DirectoryLookup = std::function<std::optional<std::string>(App const&)>;

std::optional<std::string> directory_of(App const& app, std::string_view kind) {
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
             return dir ? std::optional<std::string>(dir->string()) : std::nullopt;
         }},
        {"temp", [](App const&) { return std::optional<std::string>(g_get_tmp_dir()); }},
    }};
    for (auto const& [name, lookup] : kinds)
        if (name == kind) return lookup(app);
    return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> string_array(Invoke const& call, std::string const& key) {
    auto const& args = call.message.payload;
    if (!args.is_object() || !args.contains(key) || !args.at(key).is_array())
        return std::unexpected(call.argument_error(key, "expected an array of strings"));
    std::vector<std::string> out;
    for (auto const& each : args.at(key)) {
        if (!each.is_string()) return std::unexpected(call.argument_error(key, "expected an array of strings"));
        out.push_back(each.get<std::string>());
    }
    return out;
}

Answer resolve_directory(App const& app, Invoke const& call) {
    auto kind = call.required_string("directory");
    if (!kind) return std::unexpected(kind.error());
    auto relative = call.optional_string("path");
    if (!relative) return std::unexpected(relative.error());
    auto base = directory_of(app, *kind);
    if (!base) return std::unexpected("unknown path: the " + *kind + " directory is not known here");
    auto joined = paths::join_below(*base, relative->value_or(""));
    if (!joined) return std::unexpected(call.argument_error("path", "expected a relative path that stays inside the directory"));
    return *joined;
}

Answer resolve(Invoke const& call) {
    auto parts = string_array(call, "paths");
    if (!parts) return std::unexpected(parts.error());
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected("cannot read the current directory: " + error.message());
    return paths::resolve(*parts, cwd.string());
}

Answer join(Invoke const& call) {
    auto parts = string_array(call, "paths");
    if (!parts) return std::unexpected(parts.error());
    return paths::join(*parts);
}

// The commands that take one path and compute an answer from it alone.
Answer on_path(Invoke const& call, std::function<nlohmann::json(std::string const&)> const& compute) {
    auto path = call.required_string("path");
    if (!path) return std::unexpected(path.error());
    return compute(*path);
}

Answer basename(Invoke const& call) {
    auto ext = call.optional_string("ext");
    if (!ext) return std::unexpected(ext.error());
    return on_path(call, [&](std::string const& path) { return paths::basename(path, ext->value_or("")); });
}

std::optional<Answer> answer(App const& app, std::string_view command, Invoke const& call) {
    if (command == "resolve_directory") return resolve_directory(app, call);
    if (command == "resolve") return resolve(call);
    if (command == "join") return join(call);
    if (command == "basename") return basename(call);
    if (command == "normalize") return on_path(call, [](auto const& path) { return paths::normalize(path); });
    if (command == "dirname") return on_path(call, [](auto const& path) { return paths::dirname(path); });
    if (command == "extname") return on_path(call, [](auto const& path) { return paths::extname(path); });
    if (command == "is_absolute") return on_path(call, [](auto const& path) { return paths::is_absolute(path); });
    return std::nullopt;
}

} // namespace

bool handle_path_group(App const& app, std::string_view command, Invoke& call) {
    auto result = answer(app, command, call);
    if (!result) return false;
    if (*result) call.resolver.resolve(std::move(**result));
    else call.resolver.reject(result->error());
    return true;
}

} // namespace webshell::detail
