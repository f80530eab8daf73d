"""The window, web-view and menu command groups, called from the main window's loopback page.

The page reports in phases to /api/test/report; the test checks the answers against what the X
server and the window manager say, and drives the steps that need a user (keys, menus).
"""
import json
import subprocess

from harness import Shell, make_kernel_dir, press_key, wait_until, wait_window, wm_state, xdotool, xprop

COMMON_SCRIPT = """
const api = window.__WEBSHELL__;
const ipc = window.__WEBSHELL_IPC__;
async function settle(promise) {
  try { return {ok: true, value: await promise}; } catch (error) { return {ok: false, error: error}; }
}
async function report(phase, results) {
  await fetch("/api/test/report", {method: "POST", body: JSON.stringify(Object.assign({phase}, results))});
}
const sleep = (ms) => new Promise(done => setTimeout(done, ms));
async function until(read, accept, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let value = await read();
  while (!accept(value) && Date.now() < deadline) { await sleep(50); value = await read(); }
  return value;
}
// The test's go-ahead: a key it types into the window.
function keyTyped(key) {
  return new Promise(done => window.addEventListener("keydown", (event) => event.key === key && done()));
}
"""

WINDOW_PAGE = """<!doctype html><title>windows</title><body><script>""" + COMMON_SCRIPT + """
(async () => {
  // The window manager has placed the window once it is focused.
  await until(() => api.window.isFocused(), (focused) => focused === true);
  const w = api.window;
  const names = ["innerPosition", "outerPosition", "innerSize", "outerSize", "scaleFactor", "title", "theme",
    "isFullscreen", "isMinimized", "isMaximized", "isFocused", "isDecorated", "isResizable", "isMaximizable",
    "isMinimizable", "isClosable", "isVisible", "isEnabled", "isAlwaysOnTop", "activityName",
    "sceneIdentifier", "currentMonitor"];
  const results = {};
  for (const name of names) results[name] = await settle(w[name]());
  Object.assign(results, {
    allWindows: await settle(w.getAllWindows()),
    byLabel: await settle(w.innerSize("main")),
    unknownLabel: await settle(w.title("nowhere")),
    badLabel: await settle(ipc.invoke("plugin:window|title", {label: 7})),
    primary: await settle(w.primaryMonitor()),
    monitors: await settle(w.availableMonitors()),
    atPoint: await settle(w.monitorFromPoint(1919, 1079)),
    offScreen: await settle(w.monitorFromPoint(1920, 10)),
    badPoint: await settle(ipc.invoke("plugin:window|monitor_from_point", {x: "1"})),
    cursor: await settle(w.cursorPosition()),
    setTitle: await settle(w.setTitle({title: "changed"})),
    maximize: await settle(w.maximize()),
    toggleMaximize: await settle(w.toggleMaximize()),
    titleAfter: await settle(w.title()),
    webviews: await settle(api.webview.getAllWebviews()),
    webviewPosition: await settle(api.webview.webviewPosition()),
    webviewSize: await settle(api.webview.webviewSize("main")),
    unknownWebview: await settle(api.webview.webviewSize("nowhere")),
    setWebviewSize: await settle(api.webview.setWebviewSize({width: 10, height: 10})),
    print: await settle(api.webview.print()),
  });
  const proceed = keyTyped("g");
  await report("geometry", results);
  await proceed;

  const toggled = await settle(w.internalToggleMaximize());
  const maximized = await until(() => w.isMaximized(), (value) => value === true);
  const size = await until(() => w.innerSize(), (value) => value.width > results.innerSize.value.width);
  // The web view is laid out again a moment after the window has its new size.
  const webviewSize = await until(() => api.webview.webviewSize(),
                                  (value) => value.width === size.width && value.height === size.height);
  await report("maximized", {toggled, maximized, size, webviewSize});
})();
</script></body>"""

MENU_PAGE = """<!doctype html><title>menus</title><body><script>""" + COMMON_SCRIPT + """
(async () => {
  const m = api.menu;
  const events = [];
  await api.event.listen("menu-event", (event) => events.push(event.payload));
  const results = {};
  const menu = await m.new({id: "main-menu", items: [
    {id: "open", text: "Open", accelerator: "CmdOrCtrl+O"},
    {id: "wrap", text: "Wrap", checked: true},
    {separator: true},
    {text: "More", items: [{id: "deep", text: "Deep"}]},
  ]});
  results.created = await settle(m.items(menu));
  results.appended = await settle(m.append(menu, [{id: "last", text: "Last"}]));
  results.prepended = await settle(m.prepend(menu, {id: "first", text: "First", enabled: false}));
  results.inserted = await settle(m.insert(menu, [{id: "second", text: "Second"}], 1));
  results.pastEnd = await settle(m.insert(menu, [{text: "Nowhere"}], 99));
  results.ids = (await m.items(menu)).map((item) => item.id);
  const second = await m.get(menu, "second");
  results.removed = await settle(m.remove(menu, second.rid));
  results.removedAgain = await settle(m.remove(menu, second.rid));
  results.removedAt = await settle(m.removeAt(menu, 0));
  results.removedPastEnd = await settle(m.removeAt(menu, 40));
  results.idsAfter = (await m.items(menu)).map((item) => item.id);
  results.missing = await settle(m.get(menu, "nothing"));
  results.badItems = await settle(m.new({items: [{text: "x", checked: true, items: []}]}));
  results.badAccelerator = await settle(m.new({items: [{text: "x", accelerator: "Ctrl+Shift"}]}));
  results.badPredefined = await settle(m.new({items: [{predefined: "explode"}]}));
  results.unknownMenu = await settle(m.items(9999));
  let nested = {text: "leaf"};
  for (let level = 0; level < 17; level++) nested = {text: "level", items: [nested]};
  results.tooDeep = await settle(m.new({items: [nested]}));
  results.deepEnough = await settle(m.new({items: nested.items[0].items}));
  // Adding to the deepest submenu goes on counting from the top: one level more fits, the next does not.
  results.appendedBelow = [];
  for (let round = 0; round < 3; round++) {
    let deepest = results.deepEnough.value;
    for (let items = await m.items(deepest); items[0].submenu; items = await m.items(deepest)) deepest = items[0].submenu;
    results.appendedBelow.push(await settle(m.prepend(deepest, [{text: "below", items: [{text: "leaf"}]}])));
  }

  const wrap = await m.get(menu, "wrap");
  const open = await m.get(menu, "open");
  results.text = await settle(m.setText(open.rid, "Open…").then(() => m.text(open.rid)));
  results.enabled = await settle(m.setEnabled(wrap.rid, false).then(() => m.isEnabled(wrap.rid)));
  await m.setEnabled(wrap.rid, true);
  results.checked = await settle(m.setChecked(wrap.rid, false).then(() => m.isChecked(wrap.rid)));
  results.notCheck = await settle(m.isChecked(open.rid));
  results.setNotCheck = await settle(m.setChecked(open.rid, true));
  results.accelerator = await settle(m.setAccelerator(wrap.rid, "Ctrl+Alt+W").then(() => m.get(menu, "wrap")));
  results.badSetAccelerator = await settle(m.setAccelerator(wrap.rid, "Hyper+W"));
  results.textOfMenu = await settle(m.text(menu));
  const image = await api.image.new(new Uint8Array(4 * 4 * 4).fill(200), 4, 4);
  results.icon = await settle(m.setIcon(open.rid, image));
  results.iconRemoved = await settle(m.setIcon(open.rid, null));
  results.badIcon = await settle(m.setIcon(open.rid, menu));
  results.nsWindows = await settle(m.setAsWindowsMenuForNSApp(menu));
  results.nsHelp = await settle(m.setAsHelpMenuForNSApp(menu));
  const defaultMenu = await m.createDefault();
  const top = await m.items(defaultMenu);
  results.defaultTop = top.map((item) => [item.kind, item.text]);
  results.defaultEdit = (await m.items(top[1].submenu)).map((item) => item.predefined || item.kind);
  results.defaultWindow = (await m.items(top[2].submenu)).map((item) => item.predefined || item.kind);
  results.defaultQuit = await m.items(top[0].submenu);

  const before = await api.webview.webviewSize();
  results.setWindowMenu = await settle(m.setAsWindowMenu(menu));
  const after = await until(() => api.webview.webviewSize(), (size) => size.height < before.height);
  results.sizes = {before, after, position: await api.webview.webviewPosition(),
                   inner: await api.window.innerSize()};
  await report("menu-bar", results);

  // The test presses the accelerator of "Open…", then picks "Wrap" from a pop-up with the keyboard.
  await until(async () => events.length, (count) => count >= 1, 20000);
  const popup = await settle(m.popup(menu, {at: {x: 40, y: 40}}));
  await report("popup-shown", {popup});
  await until(async () => events.length, (count) => count >= 2, 20000);
  const wrapAfter = await m.isChecked(wrap.rid);
  results.later = {events: events.slice(), wrapAfter};
  await report("events", {events: events.slice(), wrapAfter});

  // Ctrl+Q of the default menu now closes the window as a user would.
  await m.setAsAppMenu(defaultMenu);
  await report("default-menu", {});
})();
</script></body>"""


def kernel_reports(shell):
    log = shell.config_home / "kernel.log"
    lines = log.read_text().splitlines() if log.exists() else []
    return [json.loads(line.split(" ", 1)[1]) for line in lines if line.startswith("test-report ")]


def phase(shell, name, timeout=30):
    def find():
        return next((r for r in kernel_reports(shell) if r.get("phase") == name), None)
    try:
        return wait_until(find, timeout, what=f"the page's {name!r} report")
    except TimeoutError:
        print(shell.stderr(), kernel_reports(shell))
        raise


def start(tmp_path, page_text):
    page = tmp_path / "page.html"
    page.write_text(page_text)
    shell = Shell(kernel_dir=make_kernel_dir(tmp_path, "normal", {"TORVELIN_TEST_PAGE": str(page)}))
    return shell


def client_geometry(window_id):
    """The client area's absolute position and size, as the X server has it."""
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, timeout=10).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def frame_extents(window_id):
    out = xprop(window_id, "_NET_FRAME_EXTENTS")
    left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
    return left, right, top, bottom


def ok(result):
    assert result["ok"], result
    return result["value"]


REFUSED = "Command plugin:{} not allowed by ACL"


def test_window_and_webview_queries_and_the_maximize_toggle(tmp_path):
    xdotool("mousemove", "123", "45")
    with start(tmp_path, WINDOW_PAGE) as shell:
        shell.start()
        window = wait_window("TORVELIN")
        r = phase(shell, "geometry")
        x, y, width, height = client_geometry(window)
        left, right, top, bottom = frame_extents(window)
        assert ok(r["innerPosition"]) == {"x": x, "y": y}
        assert ok(r["innerSize"]) == {"width": width, "height": height} == {"width": 1280, "height": 860}
        assert ok(r["outerPosition"]) == {"x": x - left, "y": y - top}
        assert ok(r["outerSize"]) == {"width": width + left + right, "height": height + top + bottom}
        assert ok(r["byLabel"]) == ok(r["innerSize"])
        assert ok(r["scaleFactor"]) == 1
        assert ok(r["title"]) == "TORVELIN"
        assert ok(r["theme"]) in ("light", "dark")
        flags = {name: ok(r[name]) for name in r if name.startswith("is")}
        assert flags == {"isFullscreen": False, "isMinimized": False, "isMaximized": False, "isFocused": True,
                         "isDecorated": True, "isResizable": True, "isMaximizable": True, "isMinimizable": True,
                         "isClosable": True, "isVisible": True, "isEnabled": True, "isAlwaysOnTop": False}
        assert ok(r["activityName"]) is None and ok(r["sceneIdentifier"]) is None
        assert ok(r["allWindows"]) == ["main"]
        assert r["unknownLabel"] == {"ok": False, "error": "window `nowhere` not found"}
        assert r["badLabel"]["ok"] is False and "`label`" in r["badLabel"]["error"]

        screen = {"name": ok(r["primary"])["name"], "size": {"width": 1920, "height": 1080},
                  "position": {"x": 0, "y": 0}, "scaleFactor": 1}
        work = ok(r["primary"]).pop("workArea")
        assert ok(r["primary"]) == screen
        assert 0 < work["size"]["height"] <= 1080 and work["size"]["width"] == 1920
        assert len(ok(r["monitors"])) == 1
        assert ok(r["currentMonitor"]) == ok(r["atPoint"]) == ok(r["monitors"])[0]
        assert ok(r["offScreen"]) is None
        assert r["badPoint"]["ok"] is False and "`x`" in r["badPoint"]["error"]
        assert ok(r["cursor"]) == {"x": 123, "y": 45}

        # Changing commands but the toggle are refused before they reach the window.
        assert r["setTitle"] == {"ok": False, "error": REFUSED.format("window|set_title")}
        assert r["maximize"] == {"ok": False, "error": REFUSED.format("window|maximize")}
        assert r["toggleMaximize"] == {"ok": False, "error": REFUSED.format("window|toggle_maximize")}
        assert ok(r["titleAfter"]) == "TORVELIN"
        assert xdotool("getwindowname", window) == "TORVELIN"

        assert ok(r["webviews"]) == [{"label": "main", "windowLabel": "main"}]
        assert ok(r["webviewPosition"]) == {"x": 0, "y": 0}
        assert ok(r["webviewSize"]) == {"width": 1280, "height": 860}
        assert r["unknownWebview"] == {"ok": False, "error": "webview `nowhere` not found"}
        assert r["setWebviewSize"] == {"ok": False, "error": REFUSED.format("webview|set_webview_size")}
        assert r["print"] == {"ok": False, "error": REFUSED.format("webview|print")}
        assert "_NET_WM_STATE_MAXIMIZED_VERT" not in wm_state(window)

        press_key(window, "g")
        m = phase(shell, "maximized")
        assert m["toggled"] == {"ok": True, "value": None} and m["maximized"] is True
        assert {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= wm_state(window)
        x, y, width, height = client_geometry(window)
        assert m["size"] == m["webviewSize"] == {"width": width, "height": height}
        assert width == 1920


def test_devtools_toggle_opens_and_closes_the_inspector(tmp_path):
    # The inspector opens docked in the web view, so the page's own viewport shrinks while it shows.
    page = """<!doctype html><title>tools</title><body><script>""" + COMMON_SCRIPT + """
(async () => {
  const full = window.innerHeight;
  const opened = await settle(api.webview.internalToggleDevtools());
  const docked = await until(async () => window.innerHeight, (height) => height < full);
  const closed = await settle(api.webview.internalToggleDevtools("main"));
  const after = await until(async () => window.innerHeight, (height) => height === full);
  await report("devtools", {full, opened, docked, closed, after});
})();
</script></body>"""
    with start(tmp_path, page) as shell:
        shell.start()
        wait_window("TORVELIN")
        r = phase(shell, "devtools")
        assert r["opened"] == r["closed"] == {"ok": True, "value": None}
        assert 0 < r["docked"] < r["full"] == r["after"]


def test_menus_round_trip_show_as_menu_bar_and_pop_up(tmp_path):
    with start(tmp_path, MENU_PAGE) as shell:
        shell.start()
        window = wait_window("TORVELIN")
        r = phase(shell, "menu-bar")
        created = ok(r["created"])
        assert [(i["kind"], i["text"]) for i in created] == [
            ("normal", "Open"), ("check", "Wrap"), ("separator", ""), ("submenu", "More")]
        # Items without an id go by their resource id.
        assert [i["id"] for i in created] == ["open", "wrap", str(created[2]["rid"]), str(created[3]["rid"])]
        assert created[0]["accelerator"] == "CmdOrCtrl+O" and created[1]["checked"] is True
        assert isinstance(created[3]["submenu"], int)
        assert r["appended"] == r["prepended"] == r["inserted"] == {"ok": True, "value": None}
        assert r["pastEnd"] == {"ok": False, "error": "position 99 is past the end of the menu (7 items)"}
        assert r["ids"][:3] == ["first", "second", "open"] and r["ids"][-1] == "last"
        assert ok(r["removed"]) is True and ok(r["removedAgain"]) is False
        assert ok(r["removedAt"]) is True and ok(r["removedPastEnd"]) is False
        assert r["idsAfter"] == r["ids"][2:]
        assert ok(r["missing"]) is None
        assert r["badItems"] == {"ok": False, "error": "a menu item is only one of: a check item, a submenu, "
                                                       "a separator, a predefined item"}
        assert r["badAccelerator"] == {"ok": False, "error": 'accelerator "Ctrl+Shift" has no key'}
        assert r["badPredefined"] == {"ok": False, "error": 'unknown predefined menu item "explode"'}
        assert r["unknownMenu"] == {"ok": False, "error": "menu 9999 not found"}
        assert r["tooDeep"] == {"ok": False, "error": "submenus nest at most 16 levels deep"}
        assert isinstance(ok(r["deepEnough"]), int)
        assert r["appendedBelow"] == [{"ok": True, "value": None}] + [r["tooDeep"]] * 2

        assert ok(r["text"]) == "Open…"
        assert ok(r["enabled"]) is False and ok(r["checked"]) is False
        assert r["notCheck"]["ok"] is False and r["notCheck"]["error"].endswith("is not a check item")
        assert r["setNotCheck"]["ok"] is False
        assert ok(r["accelerator"])["accelerator"] == "Ctrl+Alt+W"
        assert r["badSetAccelerator"] == {"ok": False, "error": 'unknown modifier "Hyper" in accelerator "Hyper+W"'}
        assert r["textOfMenu"]["ok"] is False and r["textOfMenu"]["error"].startswith("menu item ")
        assert ok(r["icon"]) is None and ok(r["iconRemoved"]) is None
        assert r["badIcon"]["ok"] is False and r["badIcon"]["error"].startswith("image ")
        assert ok(r["nsWindows"]) is None and ok(r["nsHelp"]) is None
        assert r["defaultTop"] == [["submenu", "TORVELIN"], ["submenu", "Edit"], ["submenu", "Window"]]
        assert r["defaultEdit"] == ["undo", "redo", "separator", "cut", "copy", "paste", "separator", "select_all"]
        assert r["defaultWindow"] == ["minimize", "maximize", "separator", "close_window"]
        assert [(i["predefined"], i["text"], i["accelerator"]) for i in r["defaultQuit"]] == [
            ("quit", "Quit", "CmdOrCtrl+Q")]

        # The menu bar takes the top of the window; the web view keeps the rest.
        assert ok(r["setWindowMenu"]) is None
        sizes = r["sizes"]
        bar = sizes["position"]["y"]
        assert bar > 0 and sizes["position"]["x"] == 0
        assert sizes["after"] == {"width": 1280, "height": 860 - bar} and sizes["inner"]["height"] == 860

        press_key(window, "ctrl+o")
        assert ok(phase(shell, "popup-shown")["popup"]) is None
        # The pop-up holds the keyboard: the second entry is "Wrap" (after "Open…").
        xdotool("key", "Down", "Down", "Return")
        events = phase(shell, "events")
        assert events["events"] == ["open", "wrap"]
        assert events["wrapAfter"] is True

        phase(shell, "default-menu")
        press_key(window, "ctrl+q")
        assert shell.wait_exit(timeout=40) == 0
        assert "Gtk-" not in shell.stderr() and "CRITICAL" not in shell.stderr()


def test_predefined_edit_items_cut_and_paste_in_the_page(tmp_path):
    # F6 and F8 do nothing in a page by themselves: only the menu's items can cut and paste here.
    page = """<!doctype html><title>edit</title><body><input id="field" value="hello"><script>""" + COMMON_SCRIPT + """
(async () => {
  const menu = await api.menu.new({items: [{text: "Edit", items: [
    {predefined: "cut", accelerator: "F6"}, {predefined: "paste", text: "Put", accelerator: "F8"}]}]});
  await api.menu.setAsWindowMenu(menu);
  const field = document.getElementById("field");
  field.focus();
  field.select();
  await report("edit-ready", {});
  const cut = await until(async () => field.value, (value) => value === "");
  const pasted = await until(async () => field.value, (value) => value === "hellohello");
  await report("edited", {cut, pasted});
})();
</script></body>"""
    with start(tmp_path, page) as shell:
        shell.start()
        window = wait_window("TORVELIN")
        phase(shell, "edit-ready")
        press_key(window, "F6")
        press_key(window, "F8")
        press_key(window, "F8")
        assert phase(shell, "edited") == {"phase": "edited", "cut": "", "pasted": "hellohello"}
