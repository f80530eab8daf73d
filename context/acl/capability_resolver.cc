/*
 * Turns the capability into allow and deny maps keyed by the command key a page sends.
 * grant_series compiles the window and origin patterns once into one series of grants.
 * ReferenceExpander follows each permission reference through nested sets down to single
 * permissions. resolve_capability then appends that series under the key of every command each
 * permission allows or denies. The expander only borrows the manifest map, so the resolved
 * permissions point into it. Any failure returns one message and no grants at all.
 */
#include "context/acl/acl_builder.h"

#include <memory>
#include <utility>
#include <vector>

namespace torvelin::acl {
namespace {

using webshell::AclManifestMap;
using webshell::CommandGrant;
using webshell::ExecutionContextKind;
using webshell::Permission;

constexpr std::string_view app_manifest_key = "__app-acl__";
constexpr std::string_view core_prefix = "core:";
// Sets name other sets; deeper nesting than this can only be a cycle.
constexpr int max_set_nesting = 8;

// Keeps the manifest key beside the permission because command_key needs it; the pointer points
// into the manifest map the expander was built on.
struct ResolvedPermission {
    std::string_view manifest_key;
    Permission const* permission;
};

class ReferenceExpander {
public:
    explicit ReferenceExpander(AclManifestMap const& manifests) : m_manifests(manifests) {}

    // "<manifest>:<permission or set>" to the permissions it stands for, in set order.
    std::expected<void, std::string> expand(std::string_view reference, std::vector<ResolvedPermission>& out,
                                            int depth = 0) const {
        // Depth grows by one per set level; a cycle of sets recurses until this check turns it
        // into an error.
        if (depth > max_set_nesting)
            return std::unexpected("permission sets nest too deep at " + std::string(reference));
        // rfind splits at the last colon, so "core:window:default" gives manifest "core:window"
        // and identifier "default".
        auto const colon = reference.rfind(':');
        if (colon == std::string_view::npos)
            return std::unexpected("permission reference " + std::string(reference) + " names no manifest");
        auto const manifest = m_manifests.find(std::string(reference.substr(0, colon)));
        if (manifest == m_manifests.end())
            return std::unexpected("permission reference " + std::string(reference) + " names no known manifest");
        auto const identifier = std::string(reference.substr(colon + 1));
        auto const& [key, content] = *manifest;

        webshell::PermissionSet const* set = nullptr;
        // "default" means the default set when the manifest has one; without it the name is looked
        // up like any other set or permission.
        if (identifier == "default" && content.default_set)
            set = &*content.default_set;
        else if (auto const found = content.permission_sets.find(identifier); found != content.permission_sets.end())
            set = &found->second;
        if (set) {
            for (auto const& member : set->permissions) {
                // A member without a colon belongs to the set's own manifest: "allow-listen" in
                // the default set of core:event becomes "core:event:allow-listen", while
                // "core:path:default" is used as written.
                auto const nested = member.find(':') != std::string::npos ? member : key + ":" + member;
                if (auto expanded = expand(nested, out, depth + 1); !expanded)
                    return expanded;
            }
            return {};
        }
        auto const permission = content.permissions.find(identifier);
        if (permission == content.permissions.end())
            return std::unexpected("permission reference " + std::string(reference) + " names no known permission");
        // Sets are tried before permissions, so a name that is both resolves to the set.
        out.push_back({key, &permission->second});
        return {};
    }

private:
    AclManifestMap const& m_manifests;
};

// One grant reference: the series of grants that every command of a permission gets.
std::expected<std::vector<CommandGrant>, std::string> grant_series(Capability const& capability) {
    std::vector<webshell::GlobPattern> windows;
    for (auto text : capability.windows) {
        auto pattern = webshell::GlobPattern::compile(text);
        if (!pattern)
            return std::unexpected(pattern.error());
        windows.push_back(std::move(*pattern));
    }
    std::vector<CommandGrant> series;
    if (capability.local)
        series.push_back({ExecutionContextKind::Local{}, windows, {}, std::nullopt});
    for (auto text : capability.remote_urls) {
        auto pattern = webshell::UrlPattern::compile(text);
        if (!pattern)
            return std::unexpected(pattern.error());
        // The compiled pattern sits behind a shared_ptr, so every copy of the series in every
        // command's list shares one compiled pattern; the source text is kept beside it.
        webshell::OriginPattern origin{std::make_shared<const webshell::UrlPattern>(std::move(*pattern)),
                                       std::string(text)};
        series.push_back({ExecutionContextKind::Remote{std::move(origin)}, windows, {}, std::nullopt});
    }
    return series;
}

void add_series(webshell::AllowedCommandMap& map, std::string key, std::vector<CommandGrant> const& series) {
    // operator[] creates an empty list for a new key; a key reached again through another
    // reference gets a further series appended, not replaced.
    auto& grants = map[std::move(key)];
    grants.insert(grants.end(), series.begin(), series.end());
}

} // namespace

// ("__app-acl__", "shell_ping") gives "shell_ping"; ("core:window", "inner_size") gives
// "plugin:window|inner_size"; ("dialog", "message") gives "plugin:dialog|message".
std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == app_manifest_key)
        return std::string(command);
    if (manifest_key.starts_with(core_prefix))
        manifest_key.remove_prefix(core_prefix.size());
    return "plugin:" + std::string(manifest_key) + "|" + std::string(command);
}

std::expected<CapabilityGrants, std::string> resolve_capability(Capability const& capability,
                                                                AclManifestMap const& manifests) {
    // The series is built before any reference is expanded, so a bad pattern fails first.
    auto const series = grant_series(capability);
    if (!series)
        return std::unexpected(series.error());
    ReferenceExpander const expander(manifests);
    CapabilityGrants grants;
    for (auto reference : capability.permissions) {
        std::vector<ResolvedPermission> resolved;
        if (auto expanded = expander.expand(reference, resolved); !expanded)
            return std::unexpected(expanded.error());
        for (auto const& [manifest_key, permission] : resolved) {
            // The check runs on each expanded permission, so naming a set fails when any member
            // has a scope; "opener:default" would fail through its "allow-default-urls".
            if (permission->scope_allow || permission->scope_deny)
                return std::unexpected("permission " + std::string(manifest_key) + ":" + permission->identifier +
                                       " carries a scope, which the capability does not hand out");
            for (auto const& command : permission->commands_allow)
                add_series(grants.allowed, command_key(manifest_key, command), *series);
            // Denied commands get the same series in their own map.
            for (auto const& command : permission->commands_deny)
                add_series(grants.denied, command_key(manifest_key, command), *series);
        }
    }
    return grants;
}

} // namespace torvelin::acl
