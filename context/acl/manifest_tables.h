#pragma once
// The permission manifests in their compact, written-down form. Most permissions follow the naming
// rule: for every command a manifest covers there is "allow-<command>" allowing it and
// "deny-<command>" denying it, with each "_" of the command written "-". A table therefore lists
// its commands, and spells out only the permissions that the rule does not give.

#include <optional>
#include <span>
#include <string_view>

namespace torvelin::acl {

// A permission outside the naming rule.
struct ExtraPermission {
    std::string_view identifier;
    std::span<const std::string_view> commands_allow;
    std::span<const std::string_view> commands_deny;
    // The permission's allowed scope entries as a JSON array; empty when it has none.
    std::string_view scope_allow_json;
};

struct ManifestTable {
    std::string_view key;
    // Members of the default set ("default", no description); a member with a ":" names the set
    // or permission of another manifest ("core:path:default").
    std::optional<std::span<const std::string_view>> default_set;
    std::span<const std::string_view> commands;
    std::span<const ExtraPermission> extra_permissions;
};

// The fourteen manifests, in key order.
std::span<const ManifestTable> manifest_tables();

} // namespace torvelin::acl
