#pragma once
// Command access control: which window and which page may call which IPC command.
//
// The tables are built once, before the window shell starts, and never change afterwards. The
// permission manifests (`acl`) record what each command group and service declares; the decision
// reads only the grants (`allowed`, `denied`) and `check_app_commands`. A call is allowed when the
// command key has a grant whose execution context matches the calling page and whose window-label
// (or web-view-label) pattern matches the caller. Label patterns and origin patterns are compiled
// while the grants are built, never per call, and copies of a remote grant share one compiled
// origin pattern.
//
// Whether a page counts as local (served by the window shell's own scheme) is the IPC layer's
// call; it hands the result in as `CallOrigin::local`.

#include "webshell/acl/glob.h"
#include "webshell/acl/refusal.h"
#include "webshell/acl/url_pattern.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace webshell {

enum class TargetPlatform { Linux, Windows, MacOS, Android, IOS };

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<TargetPlatform>> platforms; // absent: every platform
    std::optional<std::uint64_t> version;

    friend bool operator==(Permission const&, Permission const&) = default;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions; // identifiers, in order

    friend bool operator==(PermissionSet const&, PermissionSet const&) = default;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using AclManifestMap = std::map<std::string, PermissionManifest>;

struct OriginPattern {
    std::shared_ptr<const UrlPattern> matcher;
    std::string text;

    friend bool operator==(OriginPattern const& a, OriginPattern const& b) { return a.text == b.text; }
};

// The page a call comes from: a page of the local scheme, or the origin address of a remote page
// ("http://127.0.0.1:42131").
struct CallOrigin {
    bool local = false;
    std::string url;
};

class ExecutionContextKind {
public:
    struct Local {
        friend bool operator==(Local, Local) { return true; }
    };
    struct Remote {
        OriginPattern origin;
        friend bool operator==(Remote const&, Remote const&) = default;
    };

    ExecutionContextKind(Local local) : m_kind(local) {}
    ExecutionContextKind(Remote remote) : m_kind(std::move(remote)) {}

    bool is_local() const { return std::holds_alternative<Local>(m_kind); }
    // The origin pattern of a remote context; null for a local one.
    OriginPattern const* remote_origin() const;
    // Local matches local pages only; Remote matches remote pages whose address its pattern accepts.
    bool matches(CallOrigin const& origin) const;

    friend bool operator==(ExecutionContextKind const&, ExecutionContextKind const&) = default;

private:
    std::variant<Local, Remote> m_kind;
};

struct CommandGrant {
    ExecutionContextKind context;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope_id;

    bool matches(std::string_view window_label, std::string_view webview_label, CallOrigin const& origin) const;

    friend bool operator==(CommandGrant const&, CommandGrant const&) = default;
};

// Grants by command key, exactly as a page sends it ("shell_ping", "plugin:path|join"), in byte
// order; the transparent comparison lets a call look its key up without copying it.
using AllowedCommandMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Scope entries for grants that carry a scope key, and for whole services. Scope entries stay
// JSON until a service reads them, so there is nothing to cache.
struct CommandScopeStore {
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> global_scopes;
};

// The origin patterns of every remote grant, in grant order.
inline constexpr std::array<std::string_view, 4> LoopbackOriginPatterns{
    "http://127.0.0.1:*",
    "http://127.0.0.1:*/*",
    "http://localhost:*",
    "http://localhost:*/*",
};

class CommandAuthority {
public:
    CommandAuthority(AclManifestMap acl, AllowedCommandMap allowed, AllowedCommandMap denied, CommandScopeStore scopes,
                     bool check_app_commands);

    // The authority moves into the window shell once, before any call can reach it.
    CommandAuthority(CommandAuthority&&) noexcept = default;
    CommandAuthority& operator=(CommandAuthority&&) noexcept = default;
    CommandAuthority(CommandAuthority const&) = delete;
    CommandAuthority& operator=(CommandAuthority const&) = delete;

    // The grants of `key` that match the caller, in order; nothing when none does (or the key is
    // denied outright).
    std::optional<std::vector<CommandGrant>> resolve_access(std::string_view key, std::string_view window_label,
                                                            std::string_view webview_label,
                                                            CallOrigin const& origin) const;

    // Set: the program's own commands need a grant from local pages too.
    bool check_app_commands() const;

    // The tables, for inspection; they never change after construction.
    AclManifestMap const& acl() const { return m_acl; }
    AllowedCommandMap const& allowed() const { return m_allowed; }
    AllowedCommandMap const& denied() const { return m_denied; }
    CommandScopeStore const& scopes() const { return m_scopes; }

private:
    // No lock: every member is set by the constructor and never written again, and the calls only
    // read (the compiled patterns, too, are immutable once built), so any thread may call at once.
    AclManifestMap m_acl;
    AllowedCommandMap m_allowed;
    AllowedCommandMap m_denied;
    CommandScopeStore m_scopes;
    bool m_check_app_commands = true;
};

} // namespace webshell
