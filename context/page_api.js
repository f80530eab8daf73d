// window.__WEBSHELL__: `core.invoke` plus one frozen namespace per command group, each function a
// call of one command. Only the event namespace keeps state (the page's handlers, which the native
// side calls back); what a page may do is decided by the access rules on the native side.
(function () {
  var ipc = window.__WEBSHELL_IPC__;
  if (!ipc || window.__WEBSHELL__) return;
  // What the calls and the event deliveries need is taken now, before any page script can replace it.
  var toArray = Function.prototype.call.bind(Array.prototype.slice);
  var ByteBuffer = ArrayBuffer, ByteArray = Uint8Array, isView = ArrayBuffer.isView, arrayFrom = Array.from;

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

  // The event bus: the page keeps its handlers by handler id, the shell keeps which event each one
  // listens to, and delivers an event by calling __dispatch with the handler ids to run. A handler
  // is called only for the event it was registered for, whatever id the call names.
  function eventBus() {
    var handlers = {};
    var handlerOfListener = {};
    var nextHandler = 1;
    var bus = {
      listen: function (event, handler, options) {
        var id = nextHandler++;
        handlers[id] = { event: event, handler: handler };
        return invoke("plugin:event|listen", {
          event: event, target: options && options.target, handler: id
        }).then(function (eventId) {
          handlerOfListener[eventId] = id;
          return eventId;
        }, function (error) {
          delete handlers[id];
          throw error;
        });
      },
      unlisten: function (event, eventId) {
        var id = handlerOfListener[eventId];
        if (id !== undefined && handlers[id] && handlers[id].event === event) {
          delete handlers[id];
          delete handlerOfListener[eventId];
        }
        return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
      },
      emit: function (event, payload) {
        return invoke("plugin:event|emit", { event: event, payload: payload });
      },
      emitTo: function (target, event, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
      }
    };
    function deliver(event, payload, delivery) {
      var entry = handlers[delivery[0]];
      if (!entry || entry.event !== event) return;
      try {
        entry.handler({ event: event, id: delivery[1], payload: payload });
      } catch (error) {
        // One failing handler must not keep the others from their event; the error still shows.
        setTimeout(function () { throw error; });
      }
    }
    Object.defineProperty(bus, "__dispatch", {
      enumerable: false,
      value: function (event, payload, deliveries) {
        for (var i = 0; i < deliveries.length; i++) deliver(event, payload, deliveries[i]);
      }
    });
    return Object.freeze(bus);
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
  attach("event", eventBus());
  // Queries about one window or its web view: the calling one unless a label names another. The
  // other commands take their arguments as one object.
  function labelled(groupName, queries, others, extra) {
    var out = {};
    others.forEach(function (each) {
      out[camelCase(each)] = command(groupName, each);
    });
    queries.forEach(function (each) {
      out[camelCase(each)] = function (label) {
        return invoke("plugin:" + groupName + "|" + each, { label: label });
      };
    });
    Object.keys(extra).forEach(function (name) {
      out[name] = extra[name];
    });
    return Object.freeze(out);
  }

  attach("window", labelled("window", [
    "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "title", "theme",
    "activity_name", "scene_identifier", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
    "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
    "is_enabled", "is_always_on_top", "current_monitor", "internal_toggle_maximize"
  ], [
    "create", "close", "destroy", "show", "hide", "center", "set_focus", "request_user_attention",
    "maximize", "unmaximize", "minimize", "unminimize", "toggle_maximize",
    "set_fullscreen", "set_simple_fullscreen", "set_size", "set_min_size", "set_max_size",
    "set_size_constraints", "set_position", "set_title", "set_theme", "set_icon", "set_overlay_icon",
    "set_badge_count", "set_badge_label", "set_progress_bar", "set_background_color", "set_effects",
    "set_shadow", "set_decorations", "set_title_bar_style", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_enabled", "set_focusable", "set_always_on_top",
    "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected",
    "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
    "set_cursor_position", "set_ignore_cursor_events", "start_dragging", "start_resize_dragging"
  ], {
    getAllWindows: function () {
      return invoke("plugin:window|get_all_windows", {});
    },
    primaryMonitor: function () {
      return invoke("plugin:window|primary_monitor", {});
    },
    availableMonitors: function () {
      return invoke("plugin:window|available_monitors", {});
    },
    monitorFromPoint: function (x, y) {
      return invoke("plugin:window|monitor_from_point", { x: x, y: y });
    },
    cursorPosition: function () {
      return invoke("plugin:window|cursor_position", {});
    }
  }));
  attach("webview", labelled("webview", [
    "webview_position", "webview_size", "internal_toggle_devtools"
  ], [
    "create_webview", "create_webview_window", "set_webview_position", "set_webview_size",
    "set_webview_focus", "set_webview_zoom", "set_webview_background_color", "set_webview_auto_resize",
    "reparent", "print", "webview_show", "webview_hide", "webview_close", "clear_all_browsing_data"
  ], {
    getAllWebviews: function () {
      return invoke("plugin:webview|get_all_webviews", {});
    }
  }));

  // Menus and their items are named by resource id (rid); items are described by plain objects.
  function menuCall(name, keys) {
    return function () {
      var args = {};
      for (var i = 0; i < keys.length; i++) args[keys[i]] = arguments[i];
      return invoke("plugin:menu|" + name, args);
    };
  }
  attach("menu", Object.freeze({
    new: function (options) {
      options = options || {};
      return invoke("plugin:menu|new", { items: options.items, id: options.id });
    },
    createDefault: menuCall("create_default", []),
    append: menuCall("append", ["rid", "items"]),
    prepend: menuCall("prepend", ["rid", "items"]),
    insert: menuCall("insert", ["rid", "items", "position"]),
    remove: menuCall("remove", ["rid", "item"]),
    removeAt: menuCall("remove_at", ["rid", "position"]),
    items: menuCall("items", ["rid"]),
    get: menuCall("get", ["rid", "id"]),
    popup: function (rid, options) {
      options = options || {};
      return invoke("plugin:menu|popup", { rid: rid, at: options.at, window: options.window });
    },
    setAsAppMenu: menuCall("set_as_app_menu", ["rid"]),
    setAsWindowMenu: menuCall("set_as_window_menu", ["rid", "window"]),
    setAsWindowsMenuForNSApp: menuCall("set_as_windows_menu_for_nsapp", ["rid"]),
    setAsHelpMenuForNSApp: menuCall("set_as_help_menu_for_nsapp", ["rid"]),
    text: menuCall("text", ["rid"]),
    setText: menuCall("set_text", ["rid", "text"]),
    isEnabled: menuCall("is_enabled", ["rid"]),
    setEnabled: menuCall("set_enabled", ["rid", "enabled"]),
    isChecked: menuCall("is_checked", ["rid"]),
    setChecked: menuCall("set_checked", ["rid", "checked"]),
    setAccelerator: menuCall("set_accelerator", ["rid", "accelerator"]),
    setIcon: menuCall("set_icon", ["rid", "icon"])
  }));
  attach("tray", group("tray", [
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click"
  ]));
  attach("path", Object.freeze({
    resolveDirectory: function (directory, path) {
      return invoke("plugin:path|resolve_directory", { directory: directory, path: path });
    },
    resolve: function () {
      return invoke("plugin:path|resolve", { paths: toArray(arguments) });
    },
    normalize: function (path) {
      return invoke("plugin:path|normalize", { path: path });
    },
    join: function () {
      return invoke("plugin:path|join", { paths: toArray(arguments) });
    },
    dirname: function (path) {
      return invoke("plugin:path|dirname", { path: path });
    },
    extname: function (path) {
      return invoke("plugin:path|extname", { path: path });
    },
    basename: function (path, ext) {
      return invoke("plugin:path|basename", { path: path, ext: ext });
    },
    isAbsolute: function (path) {
      return invoke("plugin:path|is_absolute", { path: path });
    }
  }));

  // Bytes travel as an array of numbers; typed arrays and buffers are turned into one.
  function byteArray(value) {
    if (value instanceof ByteBuffer) return arrayFrom(new ByteArray(value));
    if (isView(value)) return arrayFrom(new ByteArray(value.buffer, value.byteOffset, value.byteLength));
    return value;
  }
  attach("image", Object.freeze({
    new: function (rgba, width, height) {
      return invoke("plugin:image|new", { rgba: byteArray(rgba), width: width, height: height });
    },
    fromBytes: function (bytes) {
      return invoke("plugin:image|from_bytes", { bytes: byteArray(bytes) });
    },
    fromPath: function (path) {
      return invoke("plugin:image|from_path", { path: path });
    },
    rgba: function (rid) {
      return invoke("plugin:image|rgba", { rid: rid });
    },
    size: function (rid) {
      return invoke("plugin:image|size", { rid: rid });
    }
  }));
  attach("resources", Object.freeze({
    close: function (rid) {
      return invoke("plugin:resources|close", { rid: rid });
    }
  }));

  // The services' interfaces add their namespaces after this script; the object stays open for
  // them, but nothing already on it can be replaced.
  Object.defineProperty(window, "__WEBSHELL__", {
    value: api, enumerable: false, writable: false, configurable: false
  });
})();
