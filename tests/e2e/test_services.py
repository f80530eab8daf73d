"""The desktop services as a page meets them: notifications, the default handler, the file manager
and native dialogs, reached through the bridge and through the script interfaces.

Each test serves a page of its own as the kernel's main page; the page runs its steps and hands
every result to the test through the kernel's report route (a "test-report" line in kernel.log).
The notification daemon and the file manager are mocks on the session's private bus; the default
handler is a desktop entry that the test installs in its own XDG directories.
"""
import json
import shutil
import subprocess
import textwrap
import time

import pytest

from bus_mocks import file_manager, method_calls, notification_daemon, spawn_notification_daemon  # noqa: F401
from harness import SOURCE_DIR, find_windows, press_key, wait_until
from pages import MAIN_TITLE, PageRun

# --- a default handler of the test's own ---------------------------------------------------------

HANDLED_TYPES = ["x-scheme-handler/torvelin-test", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "inode/directory", "text/plain"]


class DefaultHandler:
    """A desktop entry, the default for HANDLED_TYPES, that appends each argument vector to a file."""

    def __init__(self, root):
        self.data_home = root / "xdg-data"
        self.config_home = root / "xdg-config"
        self.record = root / "opened.jsonl"
        script = root / "record-open"
        script.write_text(textwrap.dedent(f"""\
            #!/usr/bin/python3
            import json, sys
            with open({str(self.record)!r}, "a") as out:
                out.write(json.dumps(sys.argv[1:]) + "\\n")
            """))
        script.chmod(0o755)
        applications = self.data_home / "applications"
        applications.mkdir(parents=True)
        (applications / "torvelin-test-handler.desktop").write_text(textwrap.dedent(f"""\
            [Desktop Entry]
            Type=Application
            Name=TORVELIN test handler
            Exec={script} %u
            NoDisplay=true
            MimeType={";".join(HANDLED_TYPES)};
            """))
        self.config_home.mkdir(parents=True)
        defaults = "".join(f"{kind}=torvelin-test-handler.desktop\n" for kind in HANDLED_TYPES)
        (self.config_home / "mimeapps.list").write_text("[Default Applications]\n" + defaults)

    def env(self):
        return {"XDG_DATA_HOME": str(self.data_home), "XDG_CONFIG_HOME": str(self.config_home)}

    def opened(self):
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]

    def wait_for(self, argv, timeout=20):
        return wait_until(lambda: argv in self.opened(), timeout, what=f"handler run with {argv}")


@pytest.fixture
def handler(tmp_path):
    return DefaultHandler(tmp_path)


# --- notifications --------------------------------------------------------------------------------

def test_notifications_reach_the_daemon_with_the_product_as_sender(tmp_path, notification_daemon):
    script = """
        shell.notify("Export finished", "3 files written");
        shell.notify("", "");
        new Notification("From the web", { body: "web body" });
        await api.notification.sendNotification({ title: "From the interface", body: "interface body" });
        await api.notification.sendNotification({ body: "untitled" });
        var answers = {};
        var calls = {
            is_permission_granted: {}, request_permission: {}, permission_state: {}, check_permissions: {},
            get_active: {}, get_pending: {}, list_channels: {}, cancel: { notifications: [1] },
            register_action_types: { types: [] }, remove_active: {}, delete_channel: { id: "x" },
            create_channel: { id: "x" }, register_listener: { event: "x" },
            notify: { options: { title: 5 } }
        };
        for (var name in calls) answers[name] = await outcome(api.core.invoke("plugin:notification|" + name, calls[name]));
        answers.webPermission = Notification.permission;
        answers.requestPermission = await Notification.requestPermission();
        await report("answers", answers);
    """
    with PageRun(tmp_path, script) as run:
        answers = run.report("answers")
        wait_until(lambda: len(method_calls(notification_daemon, "Notify")) >= 5, 20, what="five notifications")
        time.sleep(0.3)
        notes = method_calls(notification_daemon, "Notify")

    hints = {"desktop-entry": "com.torvelin.desktop"}
    assert sorted(notes) == sorted([
        ["TORVELIN", 0, "", "Export finished", "3 files written", [], hints, -1],
        ["TORVELIN", 0, "", "", "", [], hints, -1],  # an empty title is still the page's title
        ["TORVELIN", 0, "", "TORVELIN", "untitled", [], hints, -1],  # a notification without a title
        ["TORVELIN", 0, "", "From the web", "web body", [], hints, -1],
        ["TORVELIN", 0, "", "From the interface", "interface body", [], hints, -1],
    ])
    assert answers.pop("notify")["error"].startswith("invalid args `title` for command `plugin:notification|notify`")
    assert answers == {
        "is_permission_granted": {"ok": True}, "request_permission": {"ok": "granted"},
        "permission_state": {"ok": "granted"}, "check_permissions": {"ok": None},
        "get_active": {"ok": []}, "get_pending": {"ok": []}, "list_channels": {"ok": []},
        "cancel": {"ok": None}, "register_action_types": {"ok": None}, "remove_active": {"ok": None},
        "delete_channel": {"ok": None}, "create_channel": {"ok": None}, "register_listener": {"ok": None},
        "webPermission": "granted", "requestPermission": "granted",
    }


MARKUP_PRONE = "if x < 3 && y > 2 then <b>&amp;</b>"


@pytest.mark.parametrize("capabilities, body", [
    ("body body-markup actions", "if x &lt; 3 &amp;&amp; y &gt; 2 then &lt;b&gt;&amp;amp;&lt;/b&gt;"),
    ("body actions", MARKUP_PRONE),
])
def test_the_body_is_escaped_only_for_a_daemon_that_reads_markup(tmp_path, capabilities, body):
    """A daemon that renders body markup gets the body escaped, so that it shows as written; any
    other gets it as it is. The title is never markup."""
    daemon, mock = spawn_notification_daemon(capabilities)
    script = f"""
    shell.notify("a < b & c", {json.dumps(MARKUP_PRONE)});
    await api.notification.sendNotification({{ title: "second", body: "x>y" }});
    new Notification("third", {{ body: "plain" }});
    await report("sent", true);
    """
    try:
        with PageRun(tmp_path, script) as run:
            run.report("sent")
            wait_until(lambda: len(method_calls(mock, "Notify")) >= 3, 20, what="three notifications")
            notes = method_calls(mock, "Notify")
            asked = method_calls(mock, "GetCapabilities")
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)

    markup = "body-markup" in capabilities.split()
    assert sorted((note[3], note[4]) for note in notes) == sorted([
        ("a < b & c", body), ("second", "x&gt;y" if markup else "x>y"), ("third", "plain")])
    assert len(asked) == 1  # once for the connection, however many notifications follow


# --- opening addresses and files --------------------------------------------------------------------

LINKS = """
<a id="blank" href="https://example.test/blank" target="_blank">blank</a>
<a id="ctrl" href="mailto:someone@example.test">ctrl</a>
<a id="shift" href="https://example.test/shift">shift</a>
<a id="nested" href="tel:+4912345" target="_blank"><span id="inner">nested</span></a>
<a id="plain" href="https://example.test/plain">plain</a>
<a id="alt" href="https://example.test/alt" target="_blank">alt</a>
<a id="meta" href="https://example.test/meta" target="_blank">meta</a>
<a id="middle" href="https://example.test/middle" target="_blank">middle</a>
<a id="prevented" href="https://example.test/prevented" target="_blank">prevented</a>
<a id="scheme" href="torvelin-test://from-a-link" target="_blank">scheme</a>
"""

CLICKS = """
    // What the opener's script did is read after it, in a listener of the page's own that also
    // stops every navigation, so that the page stays in place.
    var takenOver = {};
    window.addEventListener("click", function (event) {
        var link = event.target.closest("a");
        takenOver[link.id] = event.defaultPrevented;
        event.preventDefault();
    });
    document.getElementById("prevented").addEventListener("click", function (event) {
        event.preventDefault();
    });
    function click(id, init) {
        var options = Object.assign({ bubbles: true, cancelable: true, button: 0 }, init || {});
        document.getElementById(id).dispatchEvent(new MouseEvent("click", options));
    }
    click("blank");
    click("ctrl", { ctrlKey: true });
    click("shift", { shiftKey: true });
    click("inner");
    click("plain");
    click("alt", { altKey: true });
    click("meta", { metaKey: true });
    click("middle", { button: 1 });
    click("prevented");
    click("scheme");
"""


def test_addresses_and_links_go_to_the_default_handler(tmp_path, handler):
    (tmp_path / "-notes.txt").write_text("a file whose name looks like an option\n")
    script = CLICKS + """
    var results = { takenOver: takenOver };
    results.bridgeScheme = shell.openExternal("torvelin-test://hello/-x?y=1&z=%20");
    results.bridgePath = shell.openExternal("-notes.txt");
    results.noHandler = await outcome(api.core.invoke("shell_open_external", { url: "torvelin-none://x" }));
    results.pageUrl = await outcome(api.opener.openUrl("https://example.test/a?b=c"));
    results.pageOtherScheme = await outcome(api.opener.openUrl("torvelin-test://page"));
    results.pagePath = await outcome(api.opener.openUrl("/etc/hostname"));
    results.pageWith = await outcome(api.opener.openUrl("https://example.test/with", "sh"));
    results.openPath = await outcome(api.opener.openPath("/etc/hostname"));
    await sleep(300);
    results.last = await outcome(api.opener.openUrl("https://example.test/last"));
    await report("results", results);
    """
    with PageRun(tmp_path, script, body=LINKS, env=handler.env(), cwd=tmp_path) as run:
        results = run.report("results")
        handler.wait_for(["https://example.test/last"])
        time.sleep(0.5)
        opened = handler.opened()

    assert results.pop("takenOver") == {
        "blank": True, "ctrl": True, "shift": True, "nested": True,
        "plain": False, "alt": False, "meta": False, "middle": False, "prevented": True, "scheme": False,
    }
    assert results.pop("noHandler")["error"].startswith("failed to open torvelin-none://x: ")
    assert results.pop("pageOtherScheme") == {"error": "not allowed to open torvelin-test://page"}
    assert results.pop("pagePath") == {"error": "not allowed to open /etc/hostname"}
    assert results.pop("pageWith") == {"error": "opening with a named program is not supported"}
    assert "error" in results.pop("openPath")  # refused by the access rules
    assert results == {"bridgeScheme": None, "bridgePath": None, "pageUrl": {"ok": None}, "last": {"ok": None}}

    # GIO hands a local file to the handler as its absolute path, which cannot pass for an option.
    notes = str((tmp_path / "-notes.txt").resolve())
    assert sorted(opened) == sorted([
        ["https://example.test/blank"],
        ["mailto:someone@example.test"],
        ["https://example.test/shift"],
        ["tel:+4912345"],
        ["torvelin-test://hello/-x?y=1&z=%20"],
        [notes],
        ["https://example.test/a?b=c"],
        ["https://example.test/last"],
    ])


# --- revealing items --------------------------------------------------------------------------------

def make_items(tmp_path):
    real = tmp_path / "real folder"
    real.mkdir()
    (real / "my file.txt").write_text("x")
    (real / "other.txt").write_text("y")
    (tmp_path / "link").symlink_to(real)
    return real


def test_reveal_asks_the_file_manager_for_the_canonical_item(tmp_path, file_manager):
    real = make_items(tmp_path)
    linked = tmp_path / "link" / ".." / "link" / "my file.txt"
    missing = tmp_path / "nowhere" / "file.txt"
    script = f"""
    var results = {{}};
    results.linked = await shell.revealInFolder({json.dumps(str(linked))});
    results.missing = await shell.revealInFolder({json.dumps(str(missing))});
    results.two = await outcome(api.opener.revealItemInDir({json.dumps([str(real / "my file.txt"), str(real / "other.txt")])}));
    results.none = await outcome(api.core.invoke("plugin:opener|reveal_item_in_dir", {{}}));
    await report("results", results);
    """
    with PageRun(tmp_path, script) as run:
        results = run.report("results")
        calls = method_calls(file_manager, "ShowItems")

    mine = (real / "my file.txt").as_uri()
    assert mine.endswith("/real%20folder/my%20file.txt")
    assert calls == [[[mine], ""], [[mine, (real / "other.txt").as_uri()], ""]]
    assert results["linked"] == {"ok": True}
    assert results["missing"] == {"ok": False,
                                  "error": f"failed to reveal {missing}: No such file or directory (os error 2)"}
    assert results["two"] == {"ok": None}
    assert "path" in results["none"]["error"]


# A file manager that takes its name on the bus and holds every ShowItems call without answering.
SILENT_FILE_MANAGER = """
import sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
held = []

class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="",
                         async_callbacks=("reply", "fail"))
    def ShowItems(self, uris, startup_id, reply, fail):
        held.append((reply, fail))
        print("ShowItems", *uris, flush=True)

bus = dbus.SessionBus()
FileManager(bus, "/org/freedesktop/FileManager1")
name = dbus.service.BusName("org.freedesktop.FileManager1", bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
"""


@pytest.fixture
def silent_file_manager(tmp_path):
    log = tmp_path / "file-manager.log"
    with open(log, "w") as out:
        daemon = subprocess.Popen(["/usr/bin/python3", "-c", SILENT_FILE_MANAGER], stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_until(lambda: "ready" in log.read_text(), 20, what="the silent file manager")
        yield log
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)


def test_a_silent_file_manager_never_stalls_the_windows(tmp_path, silent_file_manager, handler):
    """The reveal waits for the file manager without holding the UI thread: a ping sent meanwhile is
    answered at once, and the reveal ends after the file manager's time limit with the folder opened."""
    real = make_items(tmp_path)
    script = f"""
    var started = performance.now();
    var reveal = shell.revealInFolder({json.dumps(str(real / "my file.txt"))}).then(function (result) {{
        return {{ result: result, ms: performance.now() - started }};
    }});
    await sleep(500);
    var sent = performance.now();
    var pong = await api.core.invoke("shell_ping", {{}});
    await report("ping", {{ pong: pong, ms: performance.now() - sent }});
    await report("reveal", await reveal);
    """
    with PageRun(tmp_path, script, env=handler.env()) as run:
        ping = run.report("ping")
        reveal = run.report("reveal")
        handler.wait_for([str(real)])

    print(f"ping during the reveal: {ping['ms']:.0f} ms; reveal answered after {reveal['ms']:.0f} ms")
    assert "ShowItems " + (real / "my file.txt").as_uri() in silent_file_manager.read_text()
    assert ping["pong"] == "pong"
    assert ping["ms"] < 500
    assert reveal["result"] == {"ok": True}
    assert 4500 <= reveal["ms"] < 9000


def test_reveal_without_a_file_manager_opens_the_folder(tmp_path, handler):
    real = make_items(tmp_path)
    script = f"""
    await report("result", await shell.revealInFolder({json.dumps(str(tmp_path / "link" / "my file.txt"))}));
    """
    with PageRun(tmp_path, script, env=handler.env()) as run:
        assert run.report("result") == {"ok": True}
        handler.wait_for([str(real)])


# --- dialogs --------------------------------------------------------------------------------------

def test_message_dialogs_answer_with_the_button_pressed(tmp_path):
    script = """
    await report("message", await outcome(api.dialog.message("Saved.")));
    await report("ask", await outcome(api.dialog.ask("Proceed?", { title: "Question", kind: "warning" })));
    await report("confirm", await outcome(api.dialog.confirm("Delete?", "Confirmation")));
    await report("bad", await outcome(api.core.invoke("plugin:dialog|message", { message: "x", buttons: "many" })));
    await report("refused", await outcome(api.core.invoke("plugin:dialog|confirm", { message: "x" })));
    """
    with PageRun(tmp_path, script) as run:
        # Without a title of its own a message dialog bears the product's name, like the main window.
        press_key(run.other_window(MAIN_TITLE), "Return")
        assert run.report("message") == {"ok": True}
        press_key(run.other_window("Question"), "Return")
        assert run.report("ask") == {"ok": True}
        press_key(run.other_window("Confirmation"), "Escape")
        assert run.report("confirm") == {"ok": False}
        assert "buttons" in run.report("bad")["error"]
        assert "error" in run.report("refused")
        assert not find_windows("Question") and not find_windows("Confirmation")


def test_file_dialogs_answer_the_chosen_path_or_null(tmp_path):
    chosen = tmp_path / "chosen.txt"
    chosen.write_text("x")
    target = tmp_path / "saved.txt"
    script = f"""
    await report("open", await outcome(api.dialog.open({{ title: "Pick a file", defaultPath: {json.dumps(str(chosen))} }})));
    await report("cancelled", await outcome(api.dialog.open({{ title: "Pick nothing" }})));
    await report("save", await outcome(api.dialog.save({{ title: "Save as", defaultPath: {json.dumps(str(target))} }})));
    """
    with PageRun(tmp_path, script) as run:
        press_key(run.other_window("Pick a file"), "Return")
        assert run.report("open") == {"ok": str(chosen)}
        press_key(run.other_window("Pick nothing"), "Escape")
        assert run.report("cancelled") == {"ok": None}
        press_key(run.other_window("Save as"), "Return")
        assert run.report("save") == {"ok": str(target)}


# --- the dialog service's page script, where the bridge does not replace it ------------------------

@pytest.mark.skipif(shutil.which("node") is None, reason="node is not installed")
def test_replaced_confirm_never_reads_as_consent():
    """Outside the kernel's pages the dialog service's confirm is the one in force; it cannot wait
    for the user, so it must answer "no" at once rather than a truthy promise."""
    page_script = (SOURCE_DIR / "webshell" / "services" / "dialog_page.js").read_text()
    probe = """
    var calls = [];
    globalThis.window = globalThis;
    window.__WEBSHELL_IPC__ = { invoke: function (cmd, args) { calls.push([cmd, args]); return Promise.reject("refused"); } };
    window.console = { error: function () {} };
    eval(PAGE_SCRIPT);
    var answers = [window.confirm("Delete everything?"), window.alert("Hello")];
    setTimeout(function () { process.stdout.write(JSON.stringify({ answers: answers, calls: calls })); }, 10);
    """.replace("PAGE_SCRIPT", json.dumps(page_script))
    out = subprocess.run(["node", "-e", probe], capture_output=True, text=True, timeout=30, check=True).stdout
    result = json.loads(out)
    assert result["answers"] == [False, None]
    assert result["calls"] == [["plugin:dialog|confirm", {"message": "Delete everything?", "buttons": "ok_cancel"}],
                               ["plugin:dialog|message", {"message": "Hello"}]]
