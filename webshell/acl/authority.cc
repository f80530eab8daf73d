#include "webshell/acl/authority.h"

#include <algorithm>
#include <utility>

namespace webshell {
namespace {

bool any_matches(std::vector<GlobPattern> const& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](GlobPattern const& pattern) { return pattern.matches(label); });
}

// The caller's origin, with a remote address parsed at most once however many grants look at it.
class ParsedOrigin {
public:
    explicit ParsedOrigin(CallOrigin const& origin) : m_origin(origin) {}

    bool local() const { return m_origin.local; }

    UrlComponents const* url() const {
        if (!m_parsed)
            m_parsed = parse_url_components(m_origin.url);
        return *m_parsed ? &**m_parsed : nullptr;
    }

private:
    CallOrigin const& m_origin;
    mutable std::optional<std::expected<UrlComponents, std::string>> m_parsed;
};

bool context_matches(ExecutionContextKind const& context, ParsedOrigin const& origin) {
    auto const* remote = context.remote_origin();
    if (!remote)
        return origin.local();
    if (origin.local() || !remote->matcher)
        return false;
    auto const* url = origin.url();
    return url && remote->matcher->matches(*url);
}

// Labels first: they are cheaper to test than an origin.
bool grant_matches(CommandGrant const& grant, std::string_view window_label, std::string_view webview_label,
                   ParsedOrigin const& origin) {
    return (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label)) &&
           context_matches(grant.context, origin);
}

std::vector<CommandGrant> matching_grants(AllowedCommandMap const& map, std::string_view key,
                                          std::string_view window_label, std::string_view webview_label,
                                          ParsedOrigin const& origin) {
    std::vector<CommandGrant> result;
    auto const found = map.find(key);
    if (found == map.end())
        return result;
    for (auto const& grant : found->second)
        if (grant_matches(grant, window_label, webview_label, origin))
            result.push_back(grant);
    return result;
}

} // namespace

OriginPattern const* ExecutionContextKind::remote_origin() const {
    auto const* remote = std::get_if<Remote>(&m_kind);
    return remote ? &remote->origin : nullptr;
}

bool ExecutionContextKind::matches(CallOrigin const& origin) const {
    return context_matches(*this, ParsedOrigin(origin));
}

bool CommandGrant::matches(std::string_view window_label, std::string_view webview_label,
                           CallOrigin const& origin) const {
    return grant_matches(*this, window_label, webview_label, ParsedOrigin(origin));
}

CommandAuthority::CommandAuthority(AclManifestMap acl, AllowedCommandMap allowed, AllowedCommandMap denied,
                                   CommandScopeStore scopes, bool check_app_commands)
    : m_acl(std::move(acl)), m_allowed(std::move(allowed)), m_denied(std::move(denied)), m_scopes(std::move(scopes)),
      m_check_app_commands(check_app_commands) {}

std::optional<std::vector<CommandGrant>> CommandAuthority::resolve_access(std::string_view key,
                                                                          std::string_view window_label,
                                                                          std::string_view webview_label,
                                                                          CallOrigin const& origin) const {
    ParsedOrigin const parsed(origin);
    // A matching entry in `denied` refuses the call whatever `allowed` says.
    if (!matching_grants(m_denied, key, window_label, webview_label, parsed).empty())
        return std::nullopt;
    auto grants = matching_grants(m_allowed, key, window_label, webview_label, parsed);
    if (grants.empty())
        return std::nullopt;
    return grants;
}

bool CommandAuthority::check_app_commands() const {
    return m_check_app_commands;
}

} // namespace webshell
