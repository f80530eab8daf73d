"""The shell's six commands as the kernel's pages reach them, the viewer windows and the folder picker.

The kernel serves a driver page: it asks a small HTTP server in this test process for scripts to run,
runs each as the body of an async function and posts back what came of it. Every page names itself
by its path and query without the token ("/" for the main window, "/viewer?doc=1" for a viewer), so
a script reaches the window that shows that page.
"""
import json
import os
import re
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

import pytest

from harness import (Shell, active_window, close_window, make_kernel_dir, wait_until, wait_window,
                     window_geometry, windows_of_pid, wm_state, xdotool, xprop)

MAIN_TITLE = "TORVELIN"
PAPER_TITLE = "TORVELIN \u2014 Paper"
PRINT_TITLE = "TORVELIN \u2014 Print"
EXIT_REQUESTED = "[shell] exit requested"
PREFIX_ERROR = "only /viewer and /print/stage urls"

DRIVER_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>driver</title></head><body><p>driver</p>
<script>
(function () {
  var server = "http://127.0.0.1:@PORT@";
  var who = location.pathname + location.search.replace(/[?&]shell_token=[^&]*/, "");
  function post(id, outcome) {
    outcome.id = id;
    fetch(server + "/result", { method: "POST", body: JSON.stringify(outcome) });
  }
  function run(job) {
    var done;
    try {
      done = Promise.resolve((0, eval)("(async function () {" + job.code + "\\n})")());
    } catch (thrown) {
      done = Promise.reject(thrown);
    }
    done.then(function (value) { post(job.id, { ok: true, value: value === undefined ? null : value }); },
              function (error) { post(job.id, { ok: false, error: String(error) }); });
  }
  function poll() {
    fetch(server + "/next?who=" + encodeURIComponent(who))
      .then(function (response) { return response.json(); })
      .then(function (jobs) { jobs.forEach(run); })
      .catch(function () {})
      .finally(function () { setTimeout(poll, 100); });
  }
  poll();
})();
</script></body></html>
"""


class PageDriver:
    """Hands scripts to the driver pages and collects their outcomes."""

    def __init__(self):
        self._lock = threading.Lock()
        self._queues = {}
        self._results = {}
        self._next_id = 0
        self._seen = set()
        driver = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _answer(self, status, body=b""):
                self.send_response(status)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                who = parse_qs(urlsplit(self.path).query).get("who", [""])[0]
                self._answer(200, json.dumps(driver._take(who)).encode())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                outcome = json.loads(self.rfile.read(length))
                with driver._lock:
                    driver._results[outcome.pop("id")] = outcome
                self._answer(204)

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def _take(self, who):
        with self._lock:
            self._seen.add(who)
            return self._queues.pop(who, [])

    def page_file(self, directory):
        page = Path(directory) / "driver.html"
        page.write_text(DRIVER_PAGE.replace("@PORT@", str(self.port)))
        return page

    def wait_page(self, who, timeout=30):
        wait_until(lambda: who in self._seen, timeout, what=f"driver page {who!r}")

    def start(self, who, code):
        with self._lock:
            self._next_id += 1
            job = self._next_id
            self._queues.setdefault(who, []).append({"id": job, "code": code})
        return job

    def outcome(self, job, timeout=20):
        def ready():
            with self._lock:
                return self._results.pop(job, None)
        return wait_until(ready, timeout, what=f"outcome of job {job}")

    def run(self, who, code, timeout=20):
        return self.outcome(self.start(who, code), timeout)

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def invoke(command, args):
    """A script that calls a command directly through the window shell's IPC."""
    return f"return await window.__WEBSHELL_IPC__.invoke({json.dumps(command)}, {json.dumps(args)});"


def bridge(call):
    """A script that calls a member of the bridge object and waits for its promise."""
    return f"return await window.__TORVELIN_SHELL__.{call};"


class Session:
    """A running shell whose windows show the driver page, with a notification daemon that keeps a log
    and a desktop handler for the "torvelin-e2e:" scheme that writes down what it was given."""

    def __init__(self, directory):
        directory = Path(directory)
        self.driver = PageDriver()
        page = self.driver.page_file(directory)
        self.shell = Shell(kernel_dir=make_kernel_dir(directory),
                           env={"TORVELIN_TEST_PAGE": str(page), "TORVELIN_TEST_VIEWER_PAGE": str(page)})
        self.opened = directory / "opened.txt"
        self._install_handler(self.shell.home / "data", self.shell.home / "xdg-config")
        self.notifications = directory / "notifications.log"
        self._daemon = None

    def _install_handler(self, data_home, config_home):
        applications = data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        config_home.mkdir(parents=True, exist_ok=True)
        (config_home / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/torvelin-e2e=torvelin-e2e-handler.desktop\n")
        self.shell.env.update({"XDG_DATA_HOME": str(data_home), "XDG_CONFIG_HOME": str(config_home)})
        script = applications / "record-open.sh"
        script.write_text(f"#!/bin/sh\nprintf '%s' \"$1\" > '{self.opened}.tmp' && mv '{self.opened}.tmp' '{self.opened}'\n")
        script.chmod(0o755)
        (applications / "torvelin-e2e-handler.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Record\n"
            f"Exec={script} %u\nMimeType=x-scheme-handler/torvelin-e2e;\nNoDisplay=true\n")

    def __enter__(self):
        self._daemon = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-l", str(self.notifications)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self.notifications.exists, 20, what="notification daemon")
        self.shell.start()
        self.main = wait_window(MAIN_TITLE)
        self.driver.wait_page("/")
        self.info = wait_until(self.shell.runtime_info, 10, what="runtime.json")
        return self

    def __exit__(self, *exc):
        self.shell.__exit__(*exc)
        self.driver.close()
        if self._daemon:
            self._daemon.terminate()
            self._daemon.wait(timeout=10)

    @property
    def pid(self):
        return self.shell.process.pid

    def main_page(self, code, timeout=20):
        return self.driver.run("/", code, timeout)

    def notified(self, text):
        """Whether the daemon logged a Notify call whose arguments contain `text`."""
        return any(" Notify " in line and text in line
                   for line in self.notifications.read_text(errors="replace").splitlines())

    def windows(self, title=None):
        """The shell's visible windows, titled exactly `title` when given."""
        return windows_of_pid(self.pid, title)

    def kernel_log(self):
        try:
            return (self.shell.config_home / "kernel.log").read_text(errors="replace")
        except OSError:
            return ""

    def open_viewer(self, path):
        return self.main_page(bridge(f"openViewer({json.dumps(path)})"))


def ok(value):
    return {"ok": True, "value": value}


def err(text):
    return {"ok": False, "error": text}


def minimum_size(window):
    """The minimum size in the window's size hints; (0, 0) when it has none."""
    found = re.search(r"minimum size: (\d+) by (\d+)", xprop(window, "WM_NORMAL_HINTS"))
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def window_title(window):
    """The window's _NET_WM_NAME; xprop shows an empty one without quotes."""
    found = re.search(r'_NET_WM_NAME\(UTF8_STRING\) =\s*("(.*)")?$', xprop(window, "_NET_WM_NAME").strip())
    return (found.group(2) or "") if found else None


# One shell per class: the shell keeps one instance per session bus, so a class that needs a fresh
# one must not overlap another's.
@pytest.fixture(scope="class")
def session(tmp_path_factory):
    with Session(tmp_path_factory.mktemp("commands")) as running:
        yield running


class TestCommands:
    """The commands as the main window's pages call them."""

    def test_ping_answers_pong_whatever_it_is_given(self, session):
        assert session.main_page(invoke("shell_ping", {})) == ok("pong")
        assert session.main_page(invoke("shell_ping", {"x": [1, {"y": None}], "url": 5})) == ok("pong")

    def test_command_names_are_exact(self, session):
        for name in ("Shell_ping", "shell_ping ", "shell_pin", "shell_ping_"):
            outcome = session.main_page(invoke(name, {}))
            assert outcome["ok"] is False and name in outcome["error"], outcome

    def test_reveal_passes_the_opener_error_on(self, session):
        missing = "/no/such/torvelin/path"
        text = f"failed to reveal {missing}: No such file or directory (os error 2)"
        assert session.main_page(invoke("shell_reveal", {"path": missing})) == err(text)
        # The bridge turns the rejection into a result.
        assert session.main_page(bridge(f"revealInFolder({json.dumps(missing)})")) == ok({"ok": False, "error": text})

    def test_open_external_hands_the_text_on_unchanged(self, session):
        text = "torvelin-e2e:mail@example.com?subject=a%20b&x=1"
        assert session.main_page(invoke("shell_open_external", {"url": text})) == ok(None)
        assert wait_until(lambda: session.opened.exists() and session.opened.read_text(), 20,
                          what="the handler") == text
        # The shell checks nothing itself: the service's refusal is the reply.
        assert session.main_page(invoke("shell_open_external", {"url": ""})) == err(
            "failed to open: the address is empty")

    def test_notify_replies_at_once_and_sends_title_and_body(self, session):
        assert session.main_page(bridge('notify("Saved", "All 3 files")')) == ok(None)
        wait_until(lambda: session.notified('"Saved" "All 3 files"'), 20, what="the notification")
        # Without a body, or with a null one, the body is empty.
        assert session.main_page(invoke("shell_notify", {"title": "No body"})) == ok(None)
        wait_until(lambda: session.notified('"No body" ""'), 20, what="the notification without a body")
        assert session.main_page(invoke("shell_notify", {"title": "Null body", "body": None})) == ok(None)
        wait_until(lambda: session.notified('"Null body" ""'), 20, what="the notification with a null body")
        # An empty title is still sent.
        assert session.main_page(invoke("shell_notify", {"title": "", "body": "untitled e2e"})) == ok(None)
        wait_until(lambda: session.notified('"untitled e2e"'), 20, what="the untitled notification")

    @pytest.mark.parametrize("command, args, key", [
        ("shell_notify", {"title": "t", "body": 5}, "body"),
        ("shell_notify", {"body": "b"}, "title"),
        ("shell_notify", {"title": None}, "title"),
        ("shell_reveal", {"path": ["/tmp"]}, "path"),
        ("shell_open_external", {"url": {}}, "url"),
        ("shell_open_viewer", {"url": 7}, "url"),
        ("shell_open_viewer", {}, "url"),
        ("shell_pick_folder", {"message": 1}, "message"),
        ("shell_pick_folder", {"message": "m", "current": False}, "current"),
    ])
    def test_arguments_of_the_wrong_type_are_refused(self, session, command, args, key):
        windows = set(session.windows())
        outcome = session.main_page(invoke(command, args))
        assert outcome["ok"] is False, outcome
        assert f"`{key}`" in outcome["error"] and command in outcome["error"], outcome
        time.sleep(0.3)
        assert set(session.windows()) == windows  # no dialog, no viewer

    def test_refused_notification_is_not_sent(self, session):
        assert session.main_page(invoke("shell_notify", {"title": "never shown", "body": 5}))["ok"] is False
        time.sleep(0.5)
        assert not session.notified('"never shown"')


class TestViewers:
    """Viewer windows, opened from the main window."""

    def test_paths_need_an_accepted_prefix(self, session):
        for path in ("/Viewer", "viewer", "/print/stage", "", "http://127.0.0.1/viewer", " /viewer"):
            assert session.open_viewer(path) == err(PREFIX_ERROR), path
        # Without an argument the bridge sends the text "undefined".
        assert session.main_page(bridge("openViewer()")) == err(PREFIX_ERROR)
        assert session.windows(PAPER_TITLE) == [] and session.windows(PRINT_TITLE) == []

    def test_window_shows_the_kernel_page_with_the_token(self, session):
        port, token = session.info["port"], session.info["shell_token"]
        assert session.open_viewer("/viewer?doc=1") == ok(None)
        window = wait_until(lambda: session.windows(PAPER_TITLE), 30, what="the viewer")[0]
        assert window_geometry(window) == (1100, 820)
        assert minimum_size(window) < (100, 100)  # no minimum of the shell's own
        session.driver.wait_page("/viewer?doc=1")
        assert session.driver.run("/viewer?doc=1", "return location.href;") == ok(
            f"http://127.0.0.1:{port}/viewer?doc=1&shell_token={token}")
        # The bridge is there too, and its probe finds the commands refused.
        assert session.driver.run("/viewer?doc=1", "return window.__TORVELIN_SHELL__.token;") == ok(token)
        wait_until(lambda: "bridge_ipc=denied" in session.kernel_log(), 20, what="the viewer's probe")

        assert session.open_viewer("/viewer") == ok(None)
        session.driver.wait_page("/viewer")
        assert session.driver.run("/viewer", "return location.href;") == ok(
            f"http://127.0.0.1:{port}/viewer?shell_token={token}")

        assert session.open_viewer("/print/stage/42") == ok(None)
        printed = wait_until(lambda: session.windows(PRINT_TITLE), 30, what="the print viewer")
        assert len(printed) == 1 and window_geometry(printed[0]) == (1100, 820)
        assert session.open_viewer("/viewer/print/stage/") == ok(None)
        wait_until(lambda: len(session.windows(PAPER_TITLE)) == 3, 30, what="the third paper viewer")

    # An address the web accepts opens a viewer, loaded in the form the web gives it: a stray "%" is
    # kept, a space and non-ASCII text are percent-encoded (as UTF-8).
    @pytest.mark.parametrize("path, title, loaded", [
        ("/viewer?q=50%", PAPER_TITLE, "/viewer?q=50%"),
        ("/viewer%zz", PAPER_TITLE, "/viewer%zz"),
        ("/print/stage/7?note=100% done", PRINT_TITLE, "/print/stage/7?note=100%%20done"),
        ("/viewer/a b?c d", PAPER_TITLE, "/viewer/a%20b?c%20d"),
        ("/viewer/caf\u00e9?w=\u00fc", PAPER_TITLE, "/viewer/caf%C3%A9?w=%C3%BC"),
    ])
    def test_address_the_web_accepts_opens_a_viewer(self, session, path, title, loaded):
        port, token = session.info["port"], session.info["shell_token"]
        before = set(session.windows(title))
        assert session.open_viewer(path) == ok(None)
        wait_until(lambda: set(session.windows(title)) - before, 30, what="the viewer")
        session.driver.wait_page(loaded)
        separator = "&" if "?" in path else "?"
        assert session.driver.run(loaded, "return location.href;") == ok(
            f"http://127.0.0.1:{port}{loaded}{separator}shell_token={token}")

    def test_same_path_brings_the_window_forward_without_reloading(self, session):
        path = "/viewer?doc=reuse"
        before = set(session.windows(PAPER_TITLE))
        assert session.open_viewer(path) == ok(None)
        session.driver.wait_page(path)
        viewer = wait_until(lambda: list(set(session.windows(PAPER_TITLE)) - before), 30, what="the viewer")[0]
        assert session.driver.run(path, "window.marker = 'kept'; return null;") == ok(None)

        xdotool("windowminimize", "--sync", viewer, check=False)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(viewer), 10, what="the viewer minimized")
        assert session.open_viewer(path) == ok(None)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in wm_state(viewer), 10, what="the viewer unminimized")
        wait_until(lambda: active_window() == int(viewer), 10, what="the viewer focused")
        assert set(session.windows(PAPER_TITLE)) == before | {viewer}
        assert session.driver.run(path, "return window.marker;") == ok("kept")

        # Another query is another path: a window of its own.
        assert session.open_viewer(path + "2") == ok(None)
        wait_until(lambda: len(session.windows(PAPER_TITLE)) == len(before) + 2, 30, what="a second window")

    def test_commands_are_refused_in_a_viewer(self, session):
        path = "/viewer?doc=refused"
        assert session.open_viewer(path) == ok(None)
        session.driver.wait_page(path)
        windows = set(session.windows())
        assert session.driver.run(path, bridge('openViewer("/viewer?doc=from-viewer")')) == err(
            "Command shell_open_viewer not allowed by ACL")
        assert session.driver.run(path, bridge("pickFolder({})")) == err("Command shell_pick_folder not allowed by ACL")
        assert session.driver.run(path, bridge('revealInFolder("/tmp")')) == ok(
            {"ok": False, "error": "Command shell_reveal not allowed by ACL"})
        time.sleep(0.5)
        assert set(session.windows()) == windows


def test_viewers_outlive_the_main_window_and_the_last_one_ends_the_shell(tmp_path):
    with Session(tmp_path) as running:
        assert running.open_viewer("/viewer?doc=last") == ok(None)
        viewer = wait_window(PAPER_TITLE)
        running.driver.wait_page("/viewer?doc=last")

        close_window(running.main)
        wait_until(lambda: not running.windows(MAIN_TITLE), 10, what="the main window gone")
        time.sleep(2)
        assert EXIT_REQUESTED not in running.shell.stderr()
        assert running.shell.process.poll() is None
        assert running.driver.run("/viewer?doc=last", "return 1 + 1;") == ok(2)

        close_window(viewer)
        assert running.shell.wait_exit(timeout=40) == 0
        assert EXIT_REQUESTED in running.shell.stderr()


def keys(window, *sequence):
    xdotool("windowactivate", "--sync", window, check=False)
    for key in sequence:
        xdotool("key", "--clearmodifiers", key)
        time.sleep(0.3)


def choose_by_typing(window, folder):
    """Types the folder's path into the dialog's location entry and accepts it."""
    xdotool("windowactivate", "--sync", window, check=False)
    xdotool("key", "ctrl+l")
    time.sleep(0.3)
    xdotool("type", "--delay", "20", str(folder) + "/")
    time.sleep(0.3)
    xdotool("key", "Return")


class TestFolderPicker:
    """The real dialog, driven with the keyboard."""

    def pick(self, session, args):
        return session.driver.start("/", invoke("shell_pick_folder", args))

    def test_cancelled_pick_replies_null_and_ping_answers_meanwhile(self, session):
        windows = set(session.windows())
        job = session.driver.start("/", bridge('pickFolder({message: "Cancel me"})'))
        dialog = wait_window("Cancel me")
        # The open dialog holds no thread that the commands need.
        assert session.main_page(invoke("shell_ping", {}), timeout=5) == ok("pong")
        keys(dialog, "Escape")
        assert session.driver.outcome(job) == ok(None)
        wait_until(lambda: set(session.windows()) == windows, 10, what="the dialog gone")

    def test_chosen_folder_comes_back_as_its_path(self, session, tmp_path):
        folder = tmp_path / "chosen folder"  # typed by xdotool, which may drop non-ASCII keys
        folder.mkdir()
        job = session.driver.start("/", bridge(f'pickFolder({{message: "Choose e2e\\r\\nsecond line", '
                                               f'current: {json.dumps(str(tmp_path))}}})'))
        dialog = wait_window("Choose e2e")
        choose_by_typing(dialog, folder)
        assert session.driver.outcome(job) == ok(str(folder))
        wait_until(lambda: dialog not in session.windows(), 10, what="the dialog gone")

    @pytest.mark.parametrize("message, title", [
        (None, "torvelin-shell"),  # the toolkit's own title: the program's name
        ("", "Choose folder"),
        ("\nafter a line feed", ""),
    ])
    def test_dialog_title_follows_the_message(self, session, message, title):
        windows = set(session.windows())
        job = self.pick(session, {"message": message, "current": ""})
        # The main window is never the dialog, even should the window manager show it anew meanwhile.
        def new_dialog():
            return next((w for w in set(session.windows()) - windows if window_title(w) != "TORVELIN"), None)
        dialog = wait_until(new_dialog, 20, what="the dialog")
        wait_until(lambda: window_title(dialog) is not None, 10, what="a title")
        assert window_title(dialog) == title
        keys(dialog, "Escape")
        assert session.driver.outcome(job) == ok(None)
        wait_until(lambda: dialog not in session.windows(), 10, what="the dialog gone")

    def test_two_picks_open_two_dialogs_with_their_own_answers(self, session, tmp_path):
        first = self.pick(session, {"message": "First e2e"})
        second = self.pick(session, {"message": "Second e2e", "current": str(tmp_path)})
        first_dialog, second_dialog = wait_window("First e2e"), wait_window("Second e2e")
        choose_by_typing(second_dialog, tmp_path)
        assert session.driver.outcome(second) == ok(str(tmp_path))
        keys(first_dialog, "Escape")
        assert session.driver.outcome(first) == ok(None)

    def test_folder_name_that_is_not_utf8_comes_back_with_replacement_characters(self, session, tmp_path):
        # The start folder holds only the odd one, so the first row of the list is it.
        os.mkdir(bytes(tmp_path) + b"/caf\xff")
        job = self.pick(session, {"message": "Odd e2e", "current": str(tmp_path)})
        keys(wait_window("Odd e2e"), "Down", "alt+o")
        assert session.driver.outcome(job) == ok(f"{tmp_path}/caf\ufffd")
