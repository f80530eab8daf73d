#include "context/page_api.h"

namespace torvelin {
namespace {

// window.__WEBSHELL__: `core.invoke` plus one frozen namespace per command group, each function a
// direct call of one command with the arguments it is given. No logic lives here: what a page may do
// is decided by the access rules on the native side.
constexpr std::string_view GLOBAL_API = R"JS((function () {
  var ipc = window.__WEBSHELL_IPC__;
  if (!ipc || window.__WEBSHELL__) return;

  function invoke(command, args) {
    return ipc.invoke(command, args === undefined ? {} : args);
  }

  function camelCase(name) {
    return name.replace(/_([a-z])/g, function (match, letter) {
      return letter.toUpperCase();
    });
  }

  function command(group, name) {
    return function (args) {
      return invoke("plugin:" + group + "|" + name, args);
    };
  }

  // One function per command, named in camel case; `aliases` adds further names for some of them.
  function group(name, commands, aliases) {
    var out = {};
    commands.forEach(function (each) {
      out[camelCase(each)] = command(name, each);
    });
    Object.keys(aliases || {}).forEach(function (alias) {
      out[alias] = command(name, aliases[alias]);
    });
    return Object.freeze(out);
  }

  var api = {};
  function attach(name, value) {
    Object.defineProperty(api, name, { value: value, enumerable: true });
  }

  attach("core", Object.freeze({ invoke: invoke }));
  attach("app", group("app", [
    "name", "version", "identifier", "webshell_version", "bundle_type", "supports_multiple_windows",
    "default_window_icon", "app_show", "app_hide", "set_app_theme", "set_dock_visibility",
    "fetch_data_store_identifiers", "remove_data_store", "register_listener", "remove_listener"
  ], {
    getName: "name", getVersion: "version", getIdentifier: "identifier", getWebshellVersion: "webshell_version"
  }));
  attach("event", group("event", ["listen", "unlisten", "emit", "emit_to"]));
  attach("window", group("window", [
    "get_all_windows", "create", "close", "destroy", "show", "hide", "center", "set_focus",
    "request_user_attention", "inner_position", "outer_position", "inner_size", "outer_size",
    "scale_factor", "title", "theme", "activity_name", "scene_identifier",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "maximize", "unmaximize", "minimize", "unminimize", "toggle_maximize", "internal_toggle_maximize",
    "set_fullscreen", "set_simple_fullscreen", "set_size", "set_min_size", "set_max_size",
    "set_size_constraints", "set_position", "set_title", "set_theme", "set_icon", "set_overlay_icon",
    "set_badge_count", "set_badge_label", "set_progress_bar", "set_background_color", "set_effects",
    "set_shadow", "set_decorations", "set_title_bar_style", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_enabled", "set_focusable", "set_always_on_top",
    "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected",
    "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
    "set_cursor_position", "set_ignore_cursor_events", "start_dragging", "start_resize_dragging"
  ]));
  attach("webview", group("webview", [
    "get_all_webviews", "create_webview", "create_webview_window", "webview_position", "webview_size",
    "set_webview_position", "set_webview_size", "set_webview_focus", "set_webview_zoom",
    "set_webview_background_color", "set_webview_auto_resize", "reparent", "print", "webview_show",
    "webview_hide", "webview_close", "clear_all_browsing_data", "internal_toggle_devtools"
  ]));
  attach("menu", group("menu", [
    "new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
    "popup", "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "text", "set_text", "is_enabled", "set_enabled", "is_checked",
    "set_checked", "set_accelerator", "set_icon"
  ]));
  attach("tray", group("tray", [
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click"
  ]));
  attach("path", group("path", [
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"
  ]));
  attach("image", group("image", ["new", "from_bytes", "from_path", "rgba", "size"]));
  attach("resources", group("resources", ["close"]));

  // The services' interfaces add their namespaces after this script; the object stays open for
  // them, but nothing already on it can be replaced.
  Object.defineProperty(window, "__WEBSHELL__", {
    value: api, enumerable: false, writable: false, configurable: false
  });
})();
)JS";

// __WEBSHELL__.dialog. The ask, confirm and message dialogs are one command with different buttons;
// each answers whether its affirmative button was pressed.
constexpr std::string_view DIALOG_API = R"JS((function () {
  var api = window.__WEBSHELL__;
  if (!api || api.dialog) return;
  var invoke = api.core.invoke;

  function settings(options) {
    return typeof options === "string" ? { title: options } : options || {};
  }

  function messageWith(buttons) {
    return function (message, options) {
      options = settings(options);
      return invoke("plugin:dialog|message", {
        message: String(message), title: options.title, kind: options.kind, buttons: buttons,
        okLabel: options.okLabel, cancelLabel: options.cancelLabel
      });
    };
  }

  Object.defineProperty(api, "dialog", {
    enumerable: true,
    value: Object.freeze({
      message: messageWith("ok"),
      ask: messageWith("yes_no"),
      confirm: messageWith("ok_cancel"),
      open: function (options) {
        return invoke("plugin:dialog|open", { options: options || {} });
      },
      save: function (options) {
        return invoke("plugin:dialog|save", { options: options || {} });
      }
    })
  });
})();
)JS";

// __WEBSHELL__.notification.
constexpr std::string_view NOTIFICATION_API = R"JS((function () {
  var api = window.__WEBSHELL__;
  if (!api || api.notification) return;
  var invoke = api.core.invoke;

  Object.defineProperty(api, "notification", {
    enumerable: true,
    value: Object.freeze({
      sendNotification: function (options) {
        var given = typeof options === "string" ? { title: options } : options || {};
        return invoke("plugin:notification|notify", { options: { title: given.title, body: given.body } });
      },
      isPermissionGranted: function () {
        return invoke("plugin:notification|is_permission_granted", {});
      },
      requestPermission: function () {
        return invoke("plugin:notification|request_permission", {});
      }
    })
  });
})();
)JS";

// __WEBSHELL__.opener.
constexpr std::string_view OPENER_API = R"JS((function () {
  var api = window.__WEBSHELL__;
  if (!api || api.opener) return;
  var invoke = api.core.invoke;

  Object.defineProperty(api, "opener", {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, openWith) {
        return invoke("plugin:opener|open_url", { url: String(url), with: openWith });
      },
      openPath: function (path, openWith) {
        return invoke("plugin:opener|open_path", { path: String(path), with: openWith });
      },
      revealItemInDir: function (path) {
        return invoke("plugin:opener|reveal_item_in_dir", Array.isArray(path) ? { paths: path } : { path: String(path) });
      }
    })
  });
})();
)JS";

} // namespace

std::vector<std::string_view> plugin_api_scripts() { return {GLOBAL_API, DIALOG_API, NOTIFICATION_API, OPENER_API}; }

} // namespace torvelin
