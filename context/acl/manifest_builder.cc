/*
 * Expands the compact tables into the permission manifest map. For each table the naming rule
 * gives an allow and a deny permission per command, the extra permissions are added with their
 * scope parsed from JSON, and the default set is copied as written. Only after every table is
 * built are the default sets checked against the whole map, because a member may name a manifest
 * that comes later. Duplicate identifiers, duplicate keys, malformed scopes and default-set
 * members that name nothing each fail with a message.
 */
#include "context/acl/acl_builder.h"

#include <utility>

namespace torvelin::acl {
namespace {

using webshell::Permission;
using webshell::PermissionManifest;

std::vector<std::string> to_strings(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

// Empty text gives no scope at all, unlike "[]", which gives an empty list.
std::expected<std::optional<std::vector<nlohmann::json>>, std::string> parse_scope(std::string_view json) {
    if (json.empty())
        return std::nullopt;
    // Parsing with exceptions off yields a discarded value on bad JSON, which is no array, so
    // malformed text and non-array JSON fail alike.
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_array())
        return std::unexpected("scope \"" + std::string(json) + "\" is no JSON array");
    return std::vector<nlohmann::json>(parsed.begin(), parsed.end());
}

std::expected<void, std::string> add(PermissionManifest& manifest, std::string_view key, Permission permission) {
    // Copied before the permission is moved into the map, so the error message can still name it.
    auto identifier = permission.identifier;
    // emplace never overwrites: an extra permission named "allow-message" in the dialog table
    // would collide with the rule's and fail.
    if (!manifest.permissions.emplace(identifier, std::move(permission)).second)
        return std::unexpected("manifest " + std::string(key) + " names permission " + identifier + " twice");
    return {};
}

std::expected<PermissionManifest, std::string> build_manifest(ManifestTable const& table) {
    PermissionManifest manifest;
    // The set is named "default" with an empty description.
    if (table.default_set)
        manifest.default_set = webshell::PermissionSet{"default", "", to_strings(*table.default_set)};
    for (auto command : table.commands) {
        // "shell_open_viewer" gives "allow-shell-open-viewer", allowing only that command, and
        // "deny-shell-open-viewer", denying only it.
        Permission allow{.identifier = rule_permission_identifier("allow", command),
                         .commands_allow = {std::string(command)}};
        Permission deny{.identifier = rule_permission_identifier("deny", command),
                        .commands_deny = {std::string(command)}};
        if (auto added = add(manifest, table.key, std::move(allow)); !added)
            return std::unexpected(added.error());
        if (auto added = add(manifest, table.key, std::move(deny)); !added)
            return std::unexpected(added.error());
    }
    for (auto const& extra : table.extra_permissions) {
        auto scope = parse_scope(extra.scope_allow_json);
        if (!scope)
            return std::unexpected(scope.error());
        Permission permission{
            .identifier = std::string(extra.identifier),
            .commands_allow = to_strings(extra.commands_allow),
            .commands_deny = to_strings(extra.commands_deny),
            .scope_allow = std::move(*scope),
        };
        if (auto added = add(manifest, table.key, std::move(permission)); !added)
            return std::unexpected(added.error());
    }
    return manifest;
}

// A default-set member names a permission of its own manifest, or "<manifest>:<permission or set>".
std::expected<void, std::string> check_default_sets(webshell::AclManifestMap const& manifests) {
    // Accepts the same names the reference expander resolves: a permission, a named set, or
    // "default" when a default set exists.
    auto const names_something = [](PermissionManifest const& manifest, std::string const& identifier) {
        return manifest.permissions.contains(identifier) || manifest.permission_sets.contains(identifier) ||
               (identifier == "default" && manifest.default_set);
    };
    for (auto const& [key, manifest] : manifests) {
        if (!manifest.default_set)
            continue;
        for (auto const& member : manifest.default_set->permissions) {
            // Split at the last colon, as the expander does; a member without one is looked up in
            // its own manifest.
            auto const colon = member.rfind(':');
            auto const target =
                colon == std::string::npos ? manifests.find(key) : manifests.find(member.substr(0, colon));
            auto const identifier = colon == std::string::npos ? member : member.substr(colon + 1);
            // Only default sets are checked here, one level each: the members of a named set are
            // not followed.
            if (target == manifests.end() || !names_something(target->second, identifier))
                return std::unexpected("the default set of manifest " + key + " names unknown " + member);
        }
    }
    return {};
}

} // namespace

// Only underscores change: ("deny", "set_size") gives "deny-set-size".
std::string rule_permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier = std::string(prefix) + "-";
    for (char c : command)
        identifier += c == '_' ? '-' : c;
    return identifier;
}

std::expected<webshell::AclManifestMap, std::string> build_acl_manifests(std::span<const ManifestTable> tables) {
    webshell::AclManifestMap manifests;
    for (auto const& table : tables) {
        auto manifest = build_manifest(table);
        if (!manifest)
            return std::unexpected(manifest.error());
        // Manifests are inserted first and checked afterwards because the default set of "core"
        // names "core:path:default" and others from later tables.
        if (!manifests.emplace(std::string(table.key), std::move(*manifest)).second)
            return std::unexpected("manifest " + std::string(table.key) + " is listed twice");
    }
    if (auto checked = check_default_sets(manifests); !checked)
        return std::unexpected(checked.error());
    return manifests;
}

} // namespace torvelin::acl
