#!/usr/bin/env python3
"""TORVELIN development kernel.

A small stand-in for the real kernel, enough to bring the desktop shell up and
exercise every part of its bridge by hand. Standard library only; runs on any
python3 >= 3.9.

Start-up
  * TORVELIN_SHELL_TOKEN must be set and non-empty, else the kernel refuses to
    start (exit status 2). TORVELIN_SHELL is expected to be "webkitgtk"; any
    other value only gives a warning on stderr.
  * The config home is computed with the shell's own rules, so both name the
    same directory: TORVELIN_CONFIG_HOME when set and non-empty; else
    $XDG_CONFIG_HOME/TORVELIN when that is set and non-empty; else
    $HOME + "/.config" joined with TORVELIN ("." standing in for an unset
    HOME). A value that is not valid UTF-8 counts as unset. The kernel creates
    the directory, 0700 (the shell never does).
  * HTTP is served on 127.0.0.1 only: on TORVELIN_PORT when it is set and
    non-empty, else on a free port picked by the system. When the port cannot
    be bound the kernel writes a line to stderr and exits with status 1, which
    lets the shell move on to its next port.
  * Once listening it publishes runtime.json in the config home:
    {"port": <port>, "pid": <own pid>, "shell_token": <token>}, written with
    mode 0600 to a temporary file in the same directory and renamed into
    place. It leaves the file behind on exit; the shell ignores a file whose
    pid or token is not the current launch's.

Requests (one line each on stdout; the token never appears in the log)
  GET  /?shell_token=T          main page that exercises the bridge (403 when
                                the token is missing or wrong)
  GET  /viewer...?shell_token=T           viewer page   (same token rule)
  GET  /print/stage/<id>?shell_token=T    print page    (same token rule)
  GET  /api/dialog?kind=K&msg=M[&default=D]
       needs the header X-TORVELIN-Shell-Token: T (403 otherwise); answers
       by the dialog policy below; an unknown kind gives 400 {"ok": false}.
  POST /api/data-dir/reveal     {"ok": true, "path": <absolute config home>}
  GET  /api/open-path?path=P    {"ok": true, "path": P}; nothing is opened.
                                Without a path: 400 {"ok": false, ...}.
  GET  /api/cite/ping?bridge_ipc=ok|denied|missing
                                204, and the line "bridge_ipc=<value>" on
                                stdout; any other value gives 400.

Dialog policy (TORVELIN_DEV_DIALOG_POLICY)
  allow (default): confirm -> {"ok": true}; alert -> {"ok": true};
                   prompt  -> {"ok": true, "value": <default, or "">}
  deny:            every kind -> {"ok": false}
  Any other value is warned about on stderr and treated as allow.

Stopping
  SIGINT closes the listener and ends the process with status 0; further
  SIGINTs while it stops are ignored.
"""

from __future__ import annotations

import hmac
import html
import json
import os
import re
import signal
import socket
import socketserver
import sys
import threading
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Dict, Mapping, Optional, Tuple
from urllib.parse import parse_qs, urlsplit

SHELL_KIND = "webkitgtk"
RUNTIME_FILE = "runtime.json"
CONFIG_DIR_NAME = "TORVELIN"
LOOPBACK = "127.0.0.1"
MAX_REQUEST_BODY = 1 << 20
DIALOG_KINDS = ("confirm", "alert", "prompt")
PROBE_OUTCOMES = ("ok", "denied", "missing")
TOKEN_HEADER = "X-TORVELIN-Shell-Token"


class StartupError(Exception):
    """A reason not to start; carries the exit status."""

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.status = status


# --------------------------------------------------------------------------
# Environment


def _env_text(name: str, environ: Optional[Mapping[str, str]] = None) -> Optional[str]:
    """The variable's value, or None when unset or not valid UTF-8."""
    if environ is None and hasattr(os, "environb"):
        raw = os.environb.get(name.encode())
        if raw is None:
            return None
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            return None
    value = (os.environ if environ is None else environ).get(name)
    if value is None:
        return None
    try:
        # Undecodable bytes arrive as lone surrogates, which do not encode.
        value.encode("utf-8")
    except UnicodeEncodeError:
        return None
    return value


def config_home(environ: Optional[Mapping[str, str]] = None) -> str:
    """The directory holding runtime.json, by the same rules as the shell."""
    explicit = _env_text("TORVELIN_CONFIG_HOME", environ)
    if explicit:
        return explicit
    xdg = _env_text("XDG_CONFIG_HOME", environ)
    if xdg:
        return os.path.join(xdg, CONFIG_DIR_NAME)
    home = _env_text("HOME", environ)
    if home is None:
        home = "."
    # Appended as text: an empty HOME gives /.config, a trailing slash stays.
    return os.path.join(home + "/.config", CONFIG_DIR_NAME)


def requested_port(environ: Optional[Mapping[str, str]] = None) -> int:
    """TORVELIN_PORT as a number, or 0 (let the system choose)."""
    text = _env_text("TORVELIN_PORT", environ)
    if not text:
        return 0
    if not text.isdigit() or not 0 < int(text) < 65536:
        raise StartupError("[kernel] invalid TORVELIN_PORT: %r" % text, 1)
    return int(text)


@dataclass(frozen=True)
class Settings:
    shell_token: str
    config_home: str
    dialog_policy: str
    page_title: str = "TORVELIN development kernel"


def load_settings(environ: Optional[Mapping[str, str]] = None) -> Settings:
    token = _env_text("TORVELIN_SHELL_TOKEN", environ)
    if not token:
        raise StartupError("[kernel] TORVELIN_SHELL_TOKEN is not set; refusing to start", 2)
    shell = _env_text("TORVELIN_SHELL", environ)
    if shell != SHELL_KIND:
        warn("[kernel] warning: TORVELIN_SHELL is %r, expected %r" % (shell, SHELL_KIND))
    policy = _env_text("TORVELIN_DEV_DIALOG_POLICY", environ) or "allow"
    if policy not in ("allow", "deny"):
        warn("[kernel] warning: unknown TORVELIN_DEV_DIALOG_POLICY %r, using allow" % policy)
        policy = "allow"
    return Settings(shell_token=token, config_home=config_home(environ), dialog_policy=policy)


# --------------------------------------------------------------------------
# Output

_log_lock = threading.Lock()
_UNPRINTABLE = {c: "\\x%02x" % c for c in list(range(0x20)) + [0x7F]}


def log_line(text: str) -> None:
    """One line on stdout (the shell's kernel.log), flushed at once."""
    line = text.translate(_UNPRINTABLE)
    with _log_lock:
        try:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        except (OSError, ValueError, AttributeError):
            pass


def warn(text: str) -> None:
    try:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()
    except (OSError, ValueError, AttributeError):
        pass


_TOKEN_QUERY = re.compile(r"(shell_token=)[^&\s#]*", re.IGNORECASE)


def redact(text: str, token: str) -> str:
    """Removes the shell token from text bound for the log."""
    text = _TOKEN_QUERY.sub(r"\1<redacted>", text)
    return text.replace(token, "<redacted>") if token else text


def write_runtime_file(home: str, port: int, pid: int, token: str) -> str:
    """Publishes runtime.json atomically; returns its path."""
    path = os.path.join(home, RUNTIME_FILE)
    document = json.dumps({"port": port, "pid": pid, "shell_token": token})
    temporary = os.path.join(home, ".%s.%d.tmp" % (RUNTIME_FILE, os.getpid()))
    # The file holds the shell token: readable by its owner only, from the first byte on. A
    # leftover temporary file of the same name (or a link put in its place) is replaced, not used.
    try:
        os.unlink(temporary)
    except FileNotFoundError:
        pass
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    with open(descriptor, "w", encoding="utf-8") as out:
        os.fchmod(out.fileno(), 0o600)
        out.write(document + "\n")
    os.replace(temporary, path)
    return path


# --------------------------------------------------------------------------
# HTTP


class KernelServer(ThreadingHTTPServer):
    """Loopback HTTP server; every accepted socket gets TCP_NODELAY."""

    daemon_threads = True

    def __init__(self, port: int, handler: type, settings: Settings) -> None:
        self.settings = settings
        super().__init__((LOOPBACK, port), handler)

    def server_bind(self) -> None:
        # HTTPServer.server_bind looks up the host's name, which can stall
        # on a machine with a slow resolver; the name is never used here.
        socketserver.TCPServer.server_bind(self)
        host, port = self.server_address[:2]
        self.server_name = host
        self.server_port = port

    def get_request(self):
        connection, address = super().get_request()
        # Headers and body leave in one write; without this a small reply
        # could still wait for the peer's delayed ACK.
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return connection, address

    def handle_error(self, request, client_address) -> None:
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class KernelHandler(BaseHTTPRequestHandler):
    """Routes of the development kernel. Subclasses add routes by overriding
    route() and falling back to it."""

    protocol_version = "HTTP/1.1"
    server_version = "TorvelinDevKernel/1.0"
    sys_version = ""
    # Buffered output: headers and body go out in a single send when the
    # handler flushes after each request.
    wbufsize = 1 << 16
    timeout = 300

    server: KernelServer

    # ---- plumbing ---------------------------------------------------------

    @property
    def settings(self) -> Settings:
        return self.server.settings

    def log_message(self, format: str, *args) -> None:  # noqa: A002 - base signature
        log_line(redact(format % args, self.settings.shell_token))

    def log_request(self, code="-", size="-") -> None:
        code = getattr(code, "value", code)
        path = getattr(self, "path", None)
        if self.command and path is not None:
            self.log_message("%s %s %s", self.command, path, code)
        else:  # a request line that did not parse
            self.log_message("%r %s", self.requestline, code)

    def reply(self, status: int, body: bytes = b"", content_type: str = "application/json",
              headers: Tuple[Tuple[str, str], ...] = ()) -> None:
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, status: int, value: object) -> None:
        self.reply(status, json.dumps(value).encode("utf-8"))

    def reply_html(self, status: int, text: str) -> None:
        self.reply(status, text.encode("utf-8"), "text/html; charset=utf-8")

    def drain_body(self) -> bool:
        """Reads and drops a request body so the connection can be reused."""
        if self.headers.get("Transfer-Encoding"):
            self.close_connection = True
            return True
        length = self.headers.get("Content-Length", "0").strip() or "0"
        if not length.isdigit() or int(length) > MAX_REQUEST_BODY:
            self.close_connection = True
            self.reply_json(413, {"ok": False, "error": "body too large"})
            return False
        remaining = int(length)
        while remaining > 0:
            chunk = self.rfile.read(min(remaining, 65536))
            if not chunk:
                break
            remaining -= len(chunk)
        return True

    def read_body(self) -> Optional[bytes]:
        length = self.headers.get("Content-Length", "0").strip() or "0"
        if self.headers.get("Transfer-Encoding") or not length.isdigit() \
                or int(length) > MAX_REQUEST_BODY:
            self.close_connection = True
            self.reply_json(413, {"ok": False, "error": "body not accepted"})
            return None
        return self.rfile.read(int(length))

    def token_matches(self, given: Optional[str]) -> bool:
        if given is None:
            return False
        return hmac.compare_digest(given.encode("utf-8", "surrogatepass"),
                                   self.settings.shell_token.encode("utf-8"))

    # ---- dispatch ---------------------------------------------------------

    def do_GET(self) -> None:
        self.dispatch("GET")

    def do_HEAD(self) -> None:
        self.dispatch("HEAD")

    def do_POST(self) -> None:
        self.dispatch("POST")

    def dispatch(self, method: str) -> None:
        parts = urlsplit(self.path)
        query = parse_qs(parts.query, keep_blank_values=True)
        reads_own_body = method == "POST" and self.route_consumes_body(parts.path)
        if not reads_own_body and not self.drain_body():
            return
        if not self.route(method, parts.path, query):
            self.reply_json(404, {"ok": False, "error": "not found"})

    def route_consumes_body(self, path: str) -> bool:
        """Whether the POST route for path reads its own body."""
        return False

    def route(self, method: str, path: str, query: Dict[str, list]) -> bool:
        """Answers the request and returns True, or returns False for 404."""
        get = method in ("GET", "HEAD")
        if path == "/":
            return self.only(get, method) or self.main_page(query)
        if path.startswith("/viewer"):
            return self.only(get, method) or self.viewer_page(path, query)
        if path.startswith("/print/stage/") and len(path) > len("/print/stage/"):
            return self.only(get, method) or self.print_page(path, query)
        if path == "/api/dialog":
            return self.only(get, method) or self.dialog(query)
        if path == "/api/data-dir/reveal":
            return self.only(method == "POST", method, "POST") or self.data_dir()
        if path == "/api/open-path":
            return self.only(get, method) or self.open_path(query)
        if path == "/api/cite/ping":
            return self.only(get, method) or self.probe(query)
        return False

    def only(self, allowed: bool, method: str, allow: str = "GET, HEAD") -> bool:
        """Answers 405 unless the method is allowed; True when it answered."""
        if allowed:
            return False
        self.reply(405, b'{"ok": false, "error": "method not allowed"}',
                   headers=(("Allow", allow),))
        return True

    @staticmethod
    def first(query: Dict[str, list], name: str) -> Optional[str]:
        values = query.get(name)
        return values[0] if values else None

    # ---- pages ------------------------------------------------------------

    def page_allowed(self, query: Dict[str, list]) -> bool:
        if self.token_matches(self.first(query, "shell_token")):
            return True
        self.reply_html(403, FORBIDDEN_PAGE)
        return False

    def main_page(self, query: Dict[str, list]) -> bool:
        if self.page_allowed(query):
            self.reply_html(200, MAIN_PAGE.replace("@TITLE@", html.escape(self.settings.page_title)))
        return True

    def viewer_page(self, path: str, query: Dict[str, list]) -> bool:
        if self.page_allowed(query):
            details = {k: v for k, v in query.items() if k != "shell_token"}
            self.reply_html(200, render_sub_page("TORVELIN viewer", "Viewer", path, details))
        return True

    def print_page(self, path: str, query: Dict[str, list]) -> bool:
        if self.page_allowed(query):
            stage = path[len("/print/stage/"):]
            details = {k: v for k, v in query.items() if k != "shell_token"}
            details["stage"] = [stage]
            self.reply_html(200, render_sub_page("TORVELIN print", "Print stage", path, details))
        return True

    # ---- API --------------------------------------------------------------

    def dialog(self, query: Dict[str, list]) -> bool:
        if not self.token_matches(self.headers.get(TOKEN_HEADER)):
            self.reply_json(403, {"ok": False, "error": "forbidden"})
            return True
        kind = self.first(query, "kind")
        if kind not in DIALOG_KINDS:
            self.reply_json(400, {"ok": False, "error": "unknown dialog kind"})
            return True
        self.reply_json(200, dialog_answer(self.settings.dialog_policy, kind,
                                           self.first(query, "default")))
        return True

    def data_dir(self) -> bool:
        self.reply_json(200, {"ok": True, "path": os.path.abspath(self.settings.config_home)})
        return True

    def open_path(self, query: Dict[str, list]) -> bool:
        path = self.first(query, "path")
        if not path:
            self.reply_json(400, {"ok": False, "error": "missing path"})
        else:
            self.reply_json(200, {"ok": True, "path": path})
        return True

    def probe(self, query: Dict[str, list]) -> bool:
        outcome = self.first(query, "bridge_ipc")
        if outcome not in PROBE_OUTCOMES:
            self.reply_json(400, {"ok": False, "error": "unknown bridge_ipc value"})
            return True
        log_line("bridge_ipc=" + outcome)
        self.reply(204)
        return True


def dialog_answer(policy: str, kind: str, default: Optional[str]) -> dict:
    if policy == "deny":
        return {"ok": False}
    if kind == "prompt":
        return {"ok": True, "value": default or ""}
    return {"ok": True}


# --------------------------------------------------------------------------
# Pages

FORBIDDEN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Forbidden</title></head>
<body><h1>403 Forbidden</h1><p>This page needs the shell token.</p></body></html>
"""


def render_sub_page(title: str, heading: str, path: str, details: Dict[str, list]) -> str:
    rows = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k), html.escape(", ".join(v)))
                   for k, v in sorted(details.items()))
    return SUB_PAGE % {
        "title": html.escape(title),
        "heading": html.escape(heading),
        "path": html.escape(path),
        "rows": rows or "<tr><td>(no parameters)</td></tr>",
    }


SUB_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>%(title)s</title>
<style>body{font:14px system-ui,sans-serif;margin:2em}th{text-align:left;padding-right:1em}
pre{background:#f4f4f4;padding:.5em}</style></head>
<body>
<h1>%(heading)s</h1>
<p>Path: <code id="path">%(path)s</code></p>
<table id="details">%(rows)s</table>
<p>Bridge: <span id="bridge"></span></p>
<button id="try-viewer">openViewer("/viewer?doc=2")</button>
<button id="try-pick">pickFolder()</button>
<button id="try-reveal">revealInFolder("/tmp")</button>
<pre id="log"></pre>
<script>
(function () {
  var out = document.getElementById('log');
  function log(text) { out.textContent += text + '\\n'; }
  var b = window.__TORVELIN_SHELL__;
  document.getElementById('bridge').textContent = b ? b.version : 'missing';
  function run(name, fn) {
    Promise.resolve().then(fn).then(
      function (r) { log(name + ' -> ' + JSON.stringify(r)); },
      function (e) { log(name + ' rejected: ' + String(e)); });
  }
  document.getElementById('try-viewer').onclick = function () {
    run('openViewer', function () { return window.__TORVELIN_SHELL__.openViewer('/viewer?doc=2'); });
  };
  document.getElementById('try-pick').onclick = function () {
    run('pickFolder', function () { return window.__TORVELIN_SHELL__.pickFolder(); });
  };
  document.getElementById('try-reveal').onclick = function () {
    run('revealInFolder', function () { return window.__TORVELIN_SHELL__.revealInFolder('/tmp'); });
  };
})();
</script>
</body></html>
"""

MAIN_PAGE = r"""<!doctype html>
<html><head><meta charset="utf-8"><title>@TITLE@</title>
<style>
body{font:14px system-ui,sans-serif;margin:1.5em;max-width:60em}
fieldset{margin:.6em 0}button{margin:.15em}input{width:18em}
#log{background:#f4f4f4;padding:.5em;min-height:10em;white-space:pre-wrap}
#viewer-frame{width:100%;height:20em;border:1px solid #999;display:none}
</style></head>
<body>
<h1>@TITLE@</h1>
<p>Bridge: <span id="bridge-state"></span></p>

<fieldset><legend>Bridge object</legend>
<button id="btn-version">version</button>
<button id="btn-platform">platform</button>
<button id="btn-token">token</button>
</fieldset>

<fieldset><legend>Native services</legend>
<div><input id="pick-message" placeholder="pickFolder message" value="Choose a folder">
<input id="pick-current" placeholder="start folder" value="">
<button id="btn-pick">pickFolder</button></div>
<div><input id="external-url" value="https://example.org/">
<button id="btn-external">openExternal</button></div>
<div><input id="reveal-path" value="/tmp">
<button id="btn-reveal-path">revealInFolder(path)</button>
<button id="btn-reveal-data">revealInFolder()</button></div>
<div><input id="notify-title" value="TORVELIN">
<input id="notify-body" value="Hello from the kernel">
<button id="btn-notify">notify</button></div>
<div><button id="btn-viewer">openViewer("/viewer?doc=1")</button>
<button id="btn-print">openViewer("/print/stage/42")</button></div>
</fieldset>

<fieldset><legend>Dialogs (answered by the kernel through the bridge)</legend>
<button id="btn-confirm">confirm</button>
<button id="btn-alert">alert</button>
<button id="btn-prompt">prompt</button>
<button id="btn-prompt-nodefault">prompt without default</button>
</fieldset>

<pre id="log"></pre>
<iframe id="viewer-frame" title="in-page viewer"></iframe>

<script>
(function () {
  'use strict';
  var out = document.getElementById('log');
  function log(text) { out.textContent += new Date().toISOString().slice(11, 23) + '  ' + text + '\n'; }
  function bridge() { return window.__TORVELIN_SHELL__; }
  function val(id) { return document.getElementById(id).value; }
  function show(x) { return x === undefined ? 'undefined' : JSON.stringify(x); }

  // Runs one bridge call and logs what it gave: a value, a settled promise,
  // a rejection or an exception.
  function run(name, fn) {
    var result;
    try {
      result = fn();
    } catch (e) {
      log(name + ' threw: ' + String(e));
      return;
    }
    if (result && typeof result.then === 'function') {
      log(name + ' pending...');
      result.then(function (r) { log(name + ' -> ' + show(r)); },
                  function (e) { log(name + ' rejected: ' + show(e)); });
    } else {
      log(name + ' -> ' + show(result));
    }
  }

  function tokenFromUrl() {
    var m = /[?&]shell_token=([^&#]*)/.exec(location.search);
    return m ? decodeURIComponent(m[1]) : '';
  }

  // Without IPC the bridge refuses viewers with "no-ipc"; the page then
  // shows the viewer inline.
  function openViewer(path) {
    run('openViewer(' + path + ')', function () {
      return bridge().openViewer(path).catch(function (e) {
        if (e === 'no-ipc') {
          var frame = document.getElementById('viewer-frame');
          frame.src = path + (path.indexOf('?') >= 0 ? '&' : '?') +
                      'shell_token=' + encodeURIComponent(tokenFromUrl());
          frame.style.display = 'block';
          log('openViewer(' + path + ') shown in page');
        }
        throw e;
      });
    });
  }

  var b = bridge();
  document.getElementById('bridge-state').textContent =
    b ? b.version + ' on ' + b.platform : 'missing (not running inside the shell?)';

  var actions = {
    'btn-version': function () { run('version', function () { return bridge().version; }); },
    'btn-platform': function () { run('platform', function () { return bridge().platform; }); },
    'btn-token': function () {
      run('token', function () {
        var t = bridge().token;
        return t.slice(0, 8) + '... (' + t.length + ' chars, matches page URL: ' +
               (t === tokenFromUrl()) + ')';
      });
    },
    'btn-pick': function () {
      run('pickFolder', function () {
        return bridge().pickFolder({ message: val('pick-message'), current: val('pick-current') });
      });
    },
    'btn-external': function () {
      run('openExternal', function () { return bridge().openExternal(val('external-url')); });
    },
    'btn-reveal-path': function () {
      run('revealInFolder(path)', function () { return bridge().revealInFolder(val('reveal-path')); });
    },
    'btn-reveal-data': function () {
      run('revealInFolder()', function () { return bridge().revealInFolder(); });
    },
    'btn-notify': function () {
      run('notify', function () { return bridge().notify(val('notify-title'), val('notify-body')); });
    },
    'btn-viewer': function () { openViewer('/viewer?doc=1'); },
    'btn-print': function () { openViewer('/print/stage/42'); },
    'btn-confirm': function () { run('confirm', function () { return window.confirm('Proceed?'); }); },
    'btn-alert': function () { run('alert', function () { return window.alert('Hello from the page'); }); },
    'btn-prompt': function () { run('prompt', function () { return window.prompt('Your name?', 'Ada'); }); },
    'btn-prompt-nodefault': function () { run('prompt', function () { return window.prompt('Anything?'); }); }
  };
  Object.keys(actions).forEach(function (id) {
    document.getElementById(id).addEventListener('click', actions[id]);
  });
})();
</script>
</body></html>
"""


# --------------------------------------------------------------------------
# Running

Publisher = Callable[[str, int, int, str], object]


def bind_server(port: int, handler: type, settings: Settings) -> KernelServer:
    try:
        return KernelServer(port, handler, settings)
    except OSError as error:
        raise StartupError("[kernel] cannot bind %s:%d: %s" % (LOOPBACK, port, error), 1)


def interrupt_once() -> Callable[[int, object], None]:
    """A SIGINT handler that raises KeyboardInterrupt for the first signal
    only. The shell sends one SIGINT to stop the kernel, but a user or a tool
    may send more (older shells sent a burst when they were killed outright);
    a second KeyboardInterrupt would escape the clean-up and end the kernel
    before it has said or flushed anything. Later signals are
    ignored outright, as the interpreter gives SIGINT its default action
    back while it exits. The flag covers a signal that comes while this
    handler runs, before the ignore is in place."""
    raised = False

    def handler(signum: int, frame: object) -> None:
        nonlocal raised
        if not raised:
            raised = True
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            raise KeyboardInterrupt

    return handler


def run(handler: type = KernelHandler, *, settings: Optional[Settings] = None,
        port: Optional[int] = None, publish: Publisher = write_runtime_file,
        on_stop: Optional[Callable[[], None]] = None,
        ignore_sigint: bool = False) -> int:
    """Starts the kernel and serves until SIGINT; returns the exit status.

    port None reads TORVELIN_PORT; publish writes the runtime file (test
    kernels pass their own); on_stop runs after SIGINT, before the exit;
    ignore_sigint serves on, deaf to SIGINT (test kernels)."""
    # Python leaves an inherited "ignore" in place, and a kernel started in
    # the background of a script inherits exactly that; the shell stops the
    # kernel with SIGINT, so take it back explicitly.
    signal.signal(signal.SIGINT, signal.SIG_IGN if ignore_sigint else interrupt_once())
    server = None
    try:
        try:
            if settings is None:
                settings = load_settings()
            if port is None:
                port = requested_port()
            # The config home holds the token and the log: the user's alone.
            # Only a folder made here gets the mode; its parents keep the umask's.
            os.makedirs(settings.config_home, mode=0o700, exist_ok=True)
            server = bind_server(port, handler, settings)
            bound = server.server_address[1]
            log_line("[kernel] serving on http://%s:%d/ (pid %d, config home %s)"
                     % (LOOPBACK, bound, os.getpid(), settings.config_home))
            publish(settings.config_home, bound, os.getpid(), settings.shell_token)
        except StartupError as error:
            warn(str(error))
            return error.status
        except OSError as error:
            warn("[kernel] cannot start: %s" % error)
            return 1
        server.serve_forever()
        return 0
    except KeyboardInterrupt:
        log_line("[kernel] SIGINT - shutting down")
        if server is not None:
            server.server_close()
        if on_stop is not None:
            on_stop()
        log_line("[kernel] stopped")
        return 0


def main() -> int:
    return run()


if __name__ == "__main__":
    sys.exit(main())
