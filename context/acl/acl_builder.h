#pragma once
// The two steps that turn the written-down access rules into the tables the window shell decides
// by: expand the manifest tables by the naming rule, then resolve the capability into grants.

#include "context/acl/capability.h"
#include "context/acl/manifest_tables.h"
#include "webshell/acl/authority.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace torvelin::acl {

// "allow" and "shell_open_viewer" give "allow-shell-open-viewer".
std::string rule_permission_identifier(std::string_view prefix, std::string_view command);

// Fails on a table that names one permission twice or holds a malformed scope.
std::expected<webshell::AclManifestMap, std::string> build_acl_manifests(std::span<const ManifestTable> tables);

// The key a page sends for a command of a manifest: the bare name for the program's own manifest,
// "plugin:<group>|<command>" for "core:<group>", "plugin:<service>|<command>" for a service.
std::string command_key(std::string_view manifest_key, std::string_view command);

struct CapabilityGrants {
    webshell::AllowedCommandMap allowed;
    webshell::AllowedCommandMap denied;
};

// Each permission reference of the capability is expanded to its permissions, and every command
// they allow (or deny) gets one series of grants: Local when the capability covers local pages,
// then one Remote per origin pattern, each for the capability's windows. Patterns are compiled
// once here and shared by every grant. Fails on an unknown reference, a pattern that does not
// compile, or a permission with a scope (nothing here hands scopes out).
std::expected<CapabilityGrants, std::string> resolve_capability(Capability const& capability,
                                                                webshell::AclManifestMap const& manifests);

} // namespace torvelin::acl
