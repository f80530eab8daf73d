// The permission manifests: the program's own, the window shell's command groups and the dialog,
// notification and opener services. Each command below has its "allow-" and "deny-" permission by
// the naming rule; only the permissions outside the rule are written out.

#include "context/acl/manifest_tables.h"

namespace torvelin::acl {
namespace {

using Names = std::string_view const[];

// ---- __app-acl__: the program's own commands; granted one by one, so no default set ----------------

constexpr Names app_acl_commands = {
    "shell_notify", "shell_open_external", "shell_open_viewer", "shell_pick_folder", "shell_ping", "shell_reveal",
};

// ---- core: the umbrella whose default set brings in every group's default set ------------------------

constexpr Names core_default = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default",
};

// ---- core:app: "webshell_version" is the window shell's own version query -------------------------

constexpr Names app_commands = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
    "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
    "supports_multiple_windows", "version", "webshell_version",
};
// Eight of the fifteen commands; app_hide, app_show, set_app_theme and the data-store commands
// have only their rule permissions and are granted by no set.
constexpr Names app_default = {
    "allow-version", "allow-name", "allow-webshell-version", "allow-identifier", "allow-bundle-type",
    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows",
};

// ---- core:event -------------------------------------------------------------------------------------

constexpr Names event_commands = {"emit", "emit_to", "listen", "unlisten"};
// All four event commands; "emit_to" is reached as "allow-emit-to".
constexpr Names event_default = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// ---- core:image -------------------------------------------------------------------------------------

constexpr Names image_commands = {"from_bytes", "from_path", "new", "rgba", "size"};
// All five image commands.
constexpr Names image_default = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"};

// ---- core:menu --------------------------------------------------------------------------------------

constexpr Names menu_commands = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
    "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
// All twenty-two menu commands, in an order of its own; set order only decides the order in which
// grants are appended.
constexpr Names menu_default = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at", "allow-items",
    "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
    "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
    "allow-set-checked", "allow-set-icon",
};

// ---- core:path --------------------------------------------------------------------------------------

constexpr Names path_commands = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
// All eight path commands.
constexpr Names path_default = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
    "allow-basename", "allow-is-absolute",
};

// ---- core:resources ---------------------------------------------------------------------------------

constexpr Names resources_commands = {"close"};
// The single resources command.
constexpr Names resources_default = {"allow-close"};

// ---- core:tray --------------------------------------------------------------------------------------

constexpr Names tray_commands = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
// All twelve tray commands.
constexpr Names tray_default = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
    "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
    "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click",
};

// ---- core:webview -----------------------------------------------------------------------------------

constexpr Names webview_commands = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size",
};
// Four of the eighteen webview commands: the position, size and list queries and the devtools
// toggle; creating, closing, moving and resizing webviews are granted by no set.
constexpr Names webview_default = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools",
};

// ---- core:window: 27 queries and 51 changes; the default set grants the queries and one change ----

constexpr Names window_commands = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
    "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
    "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
    "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
    "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
    "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};
// The one change among these is "allow-internal-toggle-maximize"; "allow-set-size" and the other
// changes exist only as rule permissions, so a capability granting this set still refuses them.
constexpr Names window_default = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
    "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable",
    "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position",
    "allow-theme", "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
    "allow-internal-toggle-maximize",
};

// ---- dialog: the page interface sends its ask, confirm and message dialogs all as "message" ---------

constexpr Names dialog_commands = {"message", "open", "save"};
// All three dialog commands; asks and confirms pass through "allow-message", since they arrive as
// "message".
constexpr Names dialog_default = {"allow-message", "allow-save", "allow-open"};
// One name list shared by all four extra dialog permissions.
constexpr Names message_only = {"message"};
// Fields run identifier, allowed commands, denied commands, scope text; with empty scope text none
// of these has a scope. "dialog:allow-ask" and "dialog:allow-message" both end at the key
// "plugin:dialog|message".
constexpr ExtraPermission dialog_extra[] = {
    {"allow-ask", message_only, {}, {}},
    {"allow-confirm", message_only, {}, {}},
    {"deny-ask", {}, message_only, {}},
    {"deny-confirm", {}, message_only, {}},
};

// ---- notification -----------------------------------------------------------------------------------

constexpr Names notification_commands = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
};
// All sixteen notification commands.
constexpr Names notification_default = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
    "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
    "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
    "allow-create-channel", "allow-permission-state",
};

// ---- opener: "allow-default-urls" holds a URL scope and no command, and has no deny twin ------------

constexpr Names opener_commands = {"open_path", "open_url", "reveal_item_in_dir"};
// "open_path" is in no set. Because "allow-default-urls" carries a scope, resolving
// "opener:default" would fail, which is why the capability names the two permissions it needs
// directly.
constexpr Names opener_default = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
// The scope text is parsed when the manifests are built; text that is no JSON array would make
// building the access rules abort.
constexpr ExtraPermission opener_extra[] = {
    {"allow-default-urls", {}, {}, R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"},
};

// Fields run key, default set, commands, extra permissions. "__app-acl__" has no default set, so
// "__app-acl__:default" resolves to nothing; "core" has a default set but no commands. Keys must
// be unique and every default-set member must resolve, or building aborts.
constexpr ManifestTable tables[] = {
    {"__app-acl__", std::nullopt, app_acl_commands, {}},
    {"core", core_default, {}, {}},
    {"core:app", app_default, app_commands, {}},
    {"core:event", event_default, event_commands, {}},
    {"core:image", image_default, image_commands, {}},
    {"core:menu", menu_default, menu_commands, {}},
    {"core:path", path_default, path_commands, {}},
    {"core:resources", resources_default, resources_commands, {}},
    {"core:tray", tray_default, tray_commands, {}},
    {"core:webview", webview_default, webview_commands, {}},
    {"core:window", window_default, window_commands, {}},
    {"dialog", dialog_default, dialog_commands, dialog_extra},
    {"notification", notification_default, notification_commands, {}},
    {"opener", opener_default, opener_commands, opener_extra},
};

} // namespace

// The array has static storage, so the returned span stays valid for the whole run.
std::span<const ManifestTable> manifest_tables() {
    return tables;
}

} // namespace torvelin::acl
