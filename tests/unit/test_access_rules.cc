/*
 * Tests the command authority that torvelin::build_command_authority builds from the shipped
 * tables: manifest and permission counts, the exact set of granted keys, and the shape of every
 * grant (series of five: a local grant, then the four loopback origin patterns, all for window
 * "main"). Decision tables then check origins, window labels and key spelling. The authority is
 * built once per suite in SetUpTestSuite and freed in TearDownTestSuite. Further tests use
 * hand-made tables for deny rules and local-versus-remote matching, check that the table builder
 * refuses broken data, and check the refusal message.
 */
#include "context/acl/access.h"
#include "context/acl/acl_builder.h"
#include "webshell/acl/authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using webshell::CallOrigin;
using webshell::CommandAuthority;

// Each command is prefixed whole, in the given order; an empty prefix leaves the names bare.
std::vector<std::string> keys(std::string_view prefix, std::initializer_list<std::string_view> commands) {
    std::vector<std::string> result;
    for (auto command : commands)
        result.push_back(std::string(prefix) + std::string(command));
    return result;
}

// Appends b after a; a is taken by value, so chains like x + y + z build one growing copy.
std::vector<std::string> operator+(std::vector<std::string> a, std::vector<std::string> const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The keys with two grant series.
std::vector<std::string> const event_keys = keys("plugin:event|", {"emit", "emit_to", "listen", "unlisten"});
// 28 window keys, 4 event keys and 4 web-view keys: 36 keys that hold two series each.
std::vector<std::string> const window_keys = keys(
    "plugin:window|",
    {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
     "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
     "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
     "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
     "scale_factor", "scene_identifier", "theme", "title"});
std::vector<std::string> const webview_keys =
    keys("plugin:webview|", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});

// The keys with one.
std::vector<std::string> const single_keys =
    keys("", {"shell_notify", "shell_open_external", "shell_open_viewer", "shell_pick_folder", "shell_ping",
              "shell_reveal"}) +
    keys("plugin:app|", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                         "supports_multiple_windows", "version", "webshell_version"}) +
    keys("plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}) +
    keys("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                          "resolve_directory"}) +
    keys("plugin:resources|", {"close"}) +
    keys("plugin:menu|", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                          "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                          "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                          "set_checked", "set_enabled", "set_icon", "set_text", "text"}) +
    keys("plugin:tray|", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                          "set_title", "set_tooltip", "set_visible"}) +
    keys("plugin:dialog|", {"message", "open", "save"}) +
    keys("plugin:notification|", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                                  "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                                  "permission_state", "register_action_types", "register_listener", "remove_active",
                                  "request_permission", "show"}) +
    keys("plugin:opener|", {"open_url", "reveal_item_in_dir"});

// 83 single-series keys plus 36 two-series keys: 119.
std::vector<std::string> all_granted_keys() {
    return single_keys + event_keys + window_keys + webview_keys;
}

// Commands that their manifests declare and no grant allows.
std::vector<std::string> const refused_keys =
    keys("plugin:window|",
         {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
          "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
          "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
          "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
          "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
          "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable",
          "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
          "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
          "start_dragging", "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}) +
    keys("plugin:webview|",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
          "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}) +
    keys("plugin:app|", {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                         "remove_data_store", "set_app_theme", "set_dock_visibility"}) +
    keys("plugin:opener|", {"open_path"}) + keys("plugin:dialog|", {"ask", "confirm"});

// CallOrigin takes whether the page is local, then its URL.
CallOrigin const kernel_page{false, "http://127.0.0.1:42131"};
CallOrigin const localhost_page{false, "http://localhost:8080/some/page?x=1"};
// A local page is matched by its flag alone, so its URL is empty.
CallOrigin const local_page{true, ""};
// Has the shape viewer_label produces, so it stands for any viewer window.
std::string const viewer = "viewer-0123456789abcdef";

class AccessRules : public testing::Test {
protected:
    // Built once for all tests in the suite; the raw pointer is deleted in TearDownTestSuite.
    static void SetUpTestSuite() { s_authority = new CommandAuthority(torvelin::build_command_authority()); }
    static void TearDownTestSuite() {
        delete s_authority;
        s_authority = nullptr;
    }

    static CommandAuthority const& authority() { return *s_authority; }

    static bool allowed(std::string_view key, std::string_view window, CallOrigin const& origin) {
        // Passes the same label as both window and web view, the case for a window with a single
        // web view.
        return authority().resolve_access(key, window, window, origin).has_value();
    }

    // Sums the grants over every key; see TableSizes for the expected 775.
    static std::size_t grant_count() {
        std::size_t count = 0;
        for (auto const& [key, grants] : authority().allowed())
            count += grants.size();
        return count;
    }

private:
    static inline CommandAuthority* s_authority = nullptr;
};

TEST_F(AccessRules, TableSizes) {
    auto const& acl = authority().acl();
    std::vector<std::string> manifest_keys;
    std::size_t permissions = 0;
    for (auto const& [key, manifest] : acl) {
        manifest_keys.push_back(key);
        permissions += manifest.permissions.size();
    }
    // The keys come out in sorted order; "__app-acl__" leads because '_' sorts before every
    // lower-case letter.
    EXPECT_EQ(manifest_keys,
              (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                        "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                        "dialog", "notification", "opener"}));
    // 12+0+30+8+10+44+16+2+24+36+156+10+32+7 = 387, the per-manifest counts checked in
    // PermissionsPerManifest.
    EXPECT_EQ(permissions, 387u);
    EXPECT_EQ(authority().allowed().size(), 119u);
    // 83 keys × 5 + 36 keys × 10 = 415 + 360.
    EXPECT_EQ(grant_count(), 775u); // 155 series of five
    EXPECT_TRUE(authority().denied().empty());
    EXPECT_TRUE(authority().scopes().command_scopes.empty());
    EXPECT_TRUE(authority().scopes().global_scopes.empty());
    EXPECT_TRUE(authority().check_app_commands());
}

TEST_F(AccessRules, PermissionsPerManifest) {
    std::pair<std::string_view, std::size_t> const expected[] = {
        {"__app-acl__", 12}, {"core", 0},          {"core:app", 30},     {"core:event", 8},    {"core:image", 10},
        {"core:menu", 44},   {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},   {"core:webview", 36},
        {"core:window", 156}, {"dialog", 10},      {"notification", 32}, {"opener", 7},
    };
    for (auto const& [key, count] : expected)
        EXPECT_EQ(authority().acl().at(std::string(key)).permissions.size(), count) << key;
    for (auto const& [key, manifest] : authority().acl()) {
        EXPECT_TRUE(manifest.permission_sets.empty()) << key;
        EXPECT_FALSE(manifest.global_scope_schema) << key;
        // Every manifest but the app's own has a default set.
        EXPECT_EQ(manifest.default_set.has_value(), key != "__app-acl__") << key;
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->description, "");
        }
        for (auto const& [identifier, permission] : manifest.permissions) {
            EXPECT_EQ(identifier, permission.identifier);
            // No permission carries a description, platform list or version.
            EXPECT_FALSE(permission.description || permission.platforms || permission.version) << identifier;
        }
    }
}

TEST_F(AccessRules, ManifestDetails) {
    auto const& acl = authority().acl();
    EXPECT_EQ(acl.at("core").default_set->permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(acl.at("core:app").default_set->permissions[2], "allow-webshell-version");

    auto const& viewer_permission = acl.at("__app-acl__").permissions.at("allow-shell-open-viewer");
    EXPECT_EQ(viewer_permission.commands_allow, std::vector<std::string>{"shell_open_viewer"});
    EXPECT_TRUE(viewer_permission.commands_deny.empty());
    auto const& deny_remove_at = acl.at("core:menu").permissions.at("deny-remove-at");
    EXPECT_TRUE(deny_remove_at.commands_allow.empty());
    EXPECT_EQ(deny_remove_at.commands_deny, std::vector<std::string>{"remove_at"});

    // Ask and confirm are permissions of the message command; no command of those names exists.
    auto const& dialog = acl.at("dialog").permissions;
    for (auto identifier : {"allow-ask", "allow-confirm", "allow-message"}) {
        EXPECT_EQ(dialog.at(identifier).commands_allow, std::vector<std::string>{"message"}) << identifier;
        EXPECT_TRUE(dialog.at(identifier).commands_deny.empty()) << identifier;
    }
    for (auto identifier : {"deny-ask", "deny-confirm", "deny-message"})
        EXPECT_EQ(dialog.at(identifier).commands_deny, std::vector<std::string>{"message"}) << identifier;

    auto const& opener = acl.at("opener").permissions;
    auto const& default_urls = opener.at("allow-default-urls");
    EXPECT_TRUE(default_urls.commands_allow.empty() && default_urls.commands_deny.empty());
    EXPECT_FALSE(default_urls.scope_deny);
    ASSERT_TRUE(default_urls.scope_allow);
    EXPECT_EQ(nlohmann::json(*default_urls.scope_allow),
              nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
    // The URL scope comes only as an allow permission; no deny counterpart exists.
    EXPECT_FALSE(opener.contains("deny-default-urls"));
    std::size_t scoped = 0;
    for (auto const& [key, manifest] : acl)
        for (auto const& [identifier, permission] : manifest.permissions)
            scoped += permission.scope_allow || permission.scope_deny;
    // Across all manifests, allow-default-urls is the only permission with any scope.
    EXPECT_EQ(scoped, 1u);
}

TEST_F(AccessRules, GrantedKeysAreExactlyTheListedOnes) {
    auto const expected = all_granted_keys();
    std::set<std::string> const expected_set(expected.begin(), expected.end());
    // 119 distinct keys confirms the listed key arrays hold no duplicates.
    ASSERT_EQ(expected_set.size(), 119u);
    std::set<std::string> actual;
    for (auto const& [key, grants] : authority().allowed())
        actual.insert(key);
    EXPECT_EQ(actual, expected_set);
}

TEST_F(AccessRules, EveryKeyHoldsSeriesOfLocalThenTheLoopbackPatterns) {
    std::set<std::string> two_series;
    std::set<webshell::UrlPattern const*> compiled_patterns;
    for (auto const& [key, grants] : authority().allowed()) {
        ASSERT_TRUE(grants.size() == 5 || grants.size() == 10) << key;
        if (grants.size() == 10) {
            two_series.insert(key);
            // The second series repeats the first grant for grant.
            EXPECT_TRUE(std::equal(grants.begin(), grants.begin() + 5, grants.begin() + 5)) << key;
        }
        for (std::size_t i = 0; i < grants.size(); ++i) {
            auto const& grant = grants[i];
            ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
            EXPECT_EQ(grant.window_patterns[0].text(), "main") << key;
            EXPECT_TRUE(grant.webview_patterns.empty()) << key;
            EXPECT_FALSE(grant.scope_id) << key;
            // Position 0 of each series is local; positions 1 to 4 map to
            // LoopbackOriginPatterns[0] to [3]. Example: i = 7 gives 7 % 5 − 1 = 1.
            if (i % 5 == 0) {
                EXPECT_TRUE(grant.context.is_local()) << key;
                continue;
            }
            auto const* origin = grant.context.remote_origin();
            ASSERT_NE(origin, nullptr) << key;
            EXPECT_EQ(origin->text, webshell::LoopbackOriginPatterns[i % 5 - 1]) << key;
            ASSERT_TRUE(origin->matcher) << key;
            EXPECT_EQ(origin->matcher->text(), origin->text) << key;
            // Pointer identity counts distinct compiled matchers, not distinct texts.
            compiled_patterns.insert(origin->matcher.get());
        }
    }
    auto const expected = event_keys + window_keys + webview_keys;
    EXPECT_EQ(two_series, std::set<std::string>(expected.begin(), expected.end()));
    // Each pattern is compiled once and shared by all 620 remote grants.
    EXPECT_EQ(compiled_patterns.size(), 4u);
}

TEST_F(AccessRules, EveryGrantedKeyIsAllowedFromMainOnLocalAndLoopbackPagesOnly) {
    // A different scheme, another loopback address, IPv6 loopback, a LAN address, a public host,
    // the "null" origin and an empty URL.
    CallOrigin const refused_origins[] = {
        {false, "https://127.0.0.1:42131"}, {false, "http://127.0.0.2:42131"}, {false, "http://[::1]:42131"},
        {false, "http://192.168.1.10:42131"}, {false, "http://example.com"},  {false, "null"},
        {false, ""},
    };
    for (auto const& key : all_granted_keys()) {
        EXPECT_TRUE(allowed(key, "main", kernel_page)) << key;
        EXPECT_TRUE(allowed(key, "main", localhost_page)) << key;
        EXPECT_TRUE(allowed(key, "main", local_page)) << key;
        // A viewer window is refused even on the kernel's own page or a local page.
        EXPECT_FALSE(allowed(key, viewer, kernel_page)) << key;
        EXPECT_FALSE(allowed(key, viewer, local_page)) << key;
        for (auto const& origin : refused_origins)
            EXPECT_FALSE(allowed(key, "main", origin)) << key << " from " << origin.url;
    }
}

TEST_F(AccessRules, DeclaredButUngrantedCommandsAreRefusedEverywhere) {
    // 50 window, 14 web-view, 7 app, 1 opener and 2 dialog commands: 74 in all.
    ASSERT_EQ(refused_keys.size(), 50u + 14u + 7u + 1u + 2u);
    for (auto const& key : refused_keys) {
        EXPECT_FALSE(authority().allowed().contains(key)) << key;
        for (auto const& origin : {kernel_page, localhost_page, local_page})
            EXPECT_FALSE(allowed(key, "main", origin)) << key;
    }
}

struct DecisionCase {
    std::string_view key;
    std::string_view window;
    CallOrigin origin;
    bool expected;
};

// The loopback host must match whole ("127.0.0.1.nip.io" fails), any port or none is accepted, and
// keys and window labels compare byte for byte.
TEST_F(AccessRules, Decisions) {
    DecisionCase const cases[] = {
        // The kernel's main page, any port.
        {"shell_ping", "main", {false, "http://127.0.0.1:42131"}, true},
        {"shell_ping", "main", {false, "http://127.0.0.1:1"}, true},
        {"shell_ping", "main", {false, "http://127.0.0.1"}, true},
        {"shell_ping", "main", {false, "http://127.0.0.1:42131/?shell_token=" + std::string(64, 'a')}, true},
        {"shell_open_viewer", "main", {false, "http://localhost:9"}, true},
        {"shell_open_viewer", "main", {false, "http://localhost:65535/any/path"}, true},
        {"shell_ping", "main", {true, ""}, true},
        // Other schemes and hosts.
        {"shell_ping", "main", {false, "https://127.0.0.1:42131"}, false},
        {"shell_ping", "main", {false, "https://localhost:42131"}, false},
        {"shell_ping", "main", {false, "http://127.0.0.2:42131"}, false},
        {"shell_ping", "main", {false, "http://[::1]:42131"}, false},
        {"shell_ping", "main", {false, "http://10.0.0.5:42131"}, false},
        {"shell_ping", "main", {false, "http://127.0.0.1.nip.io:42131"}, false},
        // A local grant is for local pages only, a remote one for remote pages only.
        {"shell_ping", "main", {true, "http://127.0.0.1:42131"}, true},
        {"shell_ping", "main", {false, "app://localhost"}, false},
        // The window label must be "main", whole and in lower case.
        {"shell_ping", "Main", {false, "http://127.0.0.1:42131"}, false},
        {"shell_ping", "MAIN", {true, ""}, false},
        {"shell_ping", "main2", {false, "http://127.0.0.1:42131"}, false},
        {"shell_ping", "main-x", {false, "http://127.0.0.1:42131"}, false},
        {"shell_ping", " main", {false, "http://127.0.0.1:42131"}, false},
        {"shell_ping", "", {false, "http://127.0.0.1:42131"}, false},
        {"shell_ping", "viewer-0123456789abcdef", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:path|join", "viewer-0123456789abcdef", {true, ""}, false},
        // Keys match whole and exactly.
        {"shell-ping", "main", {false, "http://127.0.0.1:42131"}, false},
        {"Shell_ping", "main", {false, "http://127.0.0.1:42131"}, false},
        {"shell_ping ", "main", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:shell_ping", "main", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:menu|remove-at", "main", {false, "http://127.0.0.1:42131"}, false},
        {"core:menu|new", "main", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:core:menu|new", "main", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:menu|new", "main", {false, "http://127.0.0.1:42131"}, true},
        {"plugin:tray|new", "main", {false, "http://127.0.0.1:42131"}, true},
        {"plugin:app|webshell_version", "main", {false, "http://127.0.0.1:42131"}, true},
        {"plugin:dialog|message", "main", {false, "http://127.0.0.1:42131"}, true},
        {"plugin:dialog|confirm", "main", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:opener|open_url", "main", {false, "http://127.0.0.1:42131"}, true},
        {"plugin:opener|open_path", "main", {false, "http://127.0.0.1:42131"}, false},
        {"plugin:window|internal_toggle_maximize", "main", {false, "http://localhost:3"}, true},
        {"plugin:window|toggle_maximize", "main", {false, "http://localhost:3"}, false},
        {"plugin:window|start_dragging", "main", {true, ""}, false},
        {"", "main", {false, "http://127.0.0.1:42131"}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(allowed(c.key, c.window, c.origin), c.expected)
            << c.key << " from window \"" << c.window << "\" on " << (c.origin.local ? "a local page" : c.origin.url);
}

TEST_F(AccessRules, ReturnsTheMatchingGrantsInOrder) {
    auto const from_kernel = authority().resolve_access("shell_ping", "main", "main", kernel_page);
    ASSERT_TRUE(from_kernel);
    ASSERT_EQ(from_kernel->size(), 2u); // both 127.0.0.1 patterns, not the local or localhost grants
    EXPECT_EQ(from_kernel->at(0).context.remote_origin()->text, "http://127.0.0.1:*");
    EXPECT_EQ(from_kernel->at(1).context.remote_origin()->text, "http://127.0.0.1:*/*");

    auto const local = authority().resolve_access("plugin:window|title", "main", "main", local_page);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 2u); // the Local grant of each series
    EXPECT_TRUE(local->at(0).context.is_local() && local->at(1).context.is_local());
}

TEST_F(AccessRules, TheWebViewLabelAloneGrantsNothing) {
    // No grant has a web-view pattern, so a viewer window whose web view were labelled "main" is refused.
    EXPECT_FALSE(authority().resolve_access("shell_ping", viewer, "main", kernel_page));
    EXPECT_TRUE(authority().resolve_access("shell_ping", "main", "anything", kernel_page));
}

// The authority on tables of its own: the shipped tables deny nothing and give every remote grant a
// local one beside it, so they show neither rule below.
webshell::CommandGrant grant(std::string_view window, std::optional<std::string_view> remote_origin = {}) {
    // value() throws if the window glob does not compile, which fails the test that called grant.
    std::vector<webshell::GlobPattern> windows{webshell::GlobPattern::compile(window).value()};
    // Without an origin the grant is local; with one it is remote and carries the compiled pattern
    // beside its text.
    if (!remote_origin)
        return {webshell::ExecutionContextKind::Local{}, windows, {}, std::nullopt};
    webshell::OriginPattern origin{
        std::make_shared<const webshell::UrlPattern>(webshell::UrlPattern::compile(*remote_origin).value()),
        std::string(*remote_origin)};
    return {webshell::ExecutionContextKind::Remote{std::move(origin)}, windows, {}, std::nullopt};
}

struct AuthorityCase {
    const char* name;
    webshell::AllowedCommandMap allowed;
    webshell::AllowedCommandMap denied;
    CallOrigin origin;
    bool expected;
};

TEST(AccessAuthority, DeniedEntriesAndRemoteGrants) {
    auto const loopback = grant("main", "http://127.0.0.1:*");
    AuthorityCase const cases[] = {
        {"a remote grant", {{"go", {loopback}}}, {}, kernel_page, true},
        {"a denied entry beats the grant", {{"go", {loopback}}}, {{"go", {loopback}}}, kernel_page, false},
        {"a denied entry for another window", {{"go", {loopback}}}, {{"go", {grant("other", "http://*")}}},
         kernel_page, true},
        {"a denied entry for another key", {{"go", {loopback}}}, {{"stop", {loopback}}}, kernel_page, true},
        {"a remote grant and a local page at its address", {{"go", {loopback}}}, {}, {true, kernel_page.url},
         false},
        {"a local grant and a remote page", {{"go", {grant("main")}}}, {}, kernel_page, false},
    };
    for (auto const& c : cases) {
        // A fresh authority per case, with only its allowed and denied tables filled in.
        CommandAuthority const authority({}, c.allowed, c.denied, {}, true);
        EXPECT_EQ(authority.resolve_access("go", "main", "main", c.origin).has_value(), c.expected) << c.name;
    }
}

// The tables are fixed data, so a slip in them must stop the build of the rules, not weaken them.
TEST(AccessRulesBuild, RefusesBrokenData) {
    using namespace torvelin::acl;
    // Each broken table fails in exactly one way: a default-set member the manifest lacks, a
    // member from another manifest, an extra allow-go permission beside the command go, and an
    // extra permission with a URL scope.
    static constexpr std::string_view commands[] = {"go"};
    static constexpr std::string_view unknown_member[] = {"allow-stop"};
    static constexpr std::string_view foreign_member[] = {"other:default"};
    static constexpr ExtraPermission twin[] = {{"allow-go", {}, {}, {}}};
    static constexpr ExtraPermission bad_scope[] = {{"allow-more", {}, {}, R"({"url":"x"})"}};
    // One single-table array per case, so each build sees only the broken table.
    ManifestTable const broken[][1] = {
        {{"m", unknown_member, commands, {}}},
        {{"m", foreign_member, commands, {}}},
        {{"m", std::nullopt, commands, twin}},
        {{"m", std::nullopt, commands, bad_scope}},
    };
    for (std::size_t i = 0; i < std::size(broken); ++i)
        EXPECT_FALSE(build_acl_manifests(broken[i])) << "broken table " << i;

    // The shipped tables must build; value() throws otherwise and fails the test.
    auto const manifests = build_acl_manifests(manifest_tables()).value();
    auto const resolve = [&](std::string_view window, std::string_view url, std::string_view permission) {
        std::string_view const windows[] = {window};
        std::string_view const urls[] = {url};
        std::string_view const permissions[] = {permission};
        return resolve_capability(Capability{windows, true, urls, permissions}, manifests);
    };
    // The capability resolves only for a permission of a known manifest that brings no scope.
    EXPECT_TRUE(resolve("main", "http://127.0.0.1:*", "core:default"));
    EXPECT_FALSE(resolve("main", "http://127.0.0.1:*", "opener:default"));  // brings a URL scope
    EXPECT_FALSE(resolve("main", "http://127.0.0.1:*", "core:nothing"));
    EXPECT_FALSE(resolve("main", "http://127.0.0.1:*", "nothing:default"));
    EXPECT_FALSE(resolve("main", "http://127.0.0.1:*", "allow-shell-ping")); // names no manifest
    // A window glob that does not compile, and a URL with a ":id" segment, both stop resolution.
    EXPECT_FALSE(resolve("[main", "http://127.0.0.1:*", "core:default"));
    EXPECT_FALSE(resolve("main", "http://127.0.0.1:*/:id", "core:default"));
}

// The key appears in the message exactly as sent, even when no such command exists.
TEST(AccessRefusal, NamesTheKeyAsSent) {
    EXPECT_EQ(webshell::refusal_text("shell_ping"), "Command shell_ping not allowed by ACL");
    EXPECT_EQ(webshell::refusal_text("shell-ping"), "Command shell-ping not allowed by ACL");
    EXPECT_EQ(webshell::refusal_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

} // namespace
