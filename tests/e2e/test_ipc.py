"""Page-to-native calls and their access check, seen from real pages in the main window.

A second loopback address (127.0.0.2) plays a foreign site: it serves a frame inside the kernel's
page and a page the main window navigates to. A site on 127.0.0.1 (an origin the rules allow)
serves the pages that sandboxing or a navigation must keep out. All report what they saw to the
server that served them.
"""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from harness import Shell, make_kernel_dir, wait_until, wait_window

REFUSED_PING = "Command shell_ping not allowed by ACL"

# A call sent the way the shell's page script sends one, but with any key, from any document; the
# result is the answer's detail, "dropped" for an answer without a value, or "no answer".
RAW_CALL_SCRIPT = """
let rawCallId = 1000;
function rawCall(doc, key, command, Event = CustomEvent) {
  const id = String(++rawCallId);
  return new Promise(done => {
    const answered = (event) => {
      const [answerId, text] = [event.detail.slice(0, event.detail.indexOf("\\n")),
                                event.detail.slice(event.detail.indexOf("\\n") + 1)];
      if (answerId !== id) return;
      doc.removeEventListener("webshell-ipc-answer", answered);
      done(text === "-" ? "dropped" : text);
    };
    doc.addEventListener("webshell-ipc-answer", answered);
    doc.dispatchEvent(new Event("webshell-ipc-call", {detail: [id, key, "/" + command, "{}"].join("\\n")}));
    setTimeout(() => done("no answer"), 1500);
  });
}
// The key that the shell's page script sends with its calls, as a listener on the document sees it.
async function keyOfOwnCalls() {
  let key = null;
  const read = (event) => { key = event.detail.split("\\n")[1]; };
  document.addEventListener("webshell-ipc-call", read, true);
  try { await window.__WEBSHELL_IPC__.invoke("shell_ping", {}); } catch (error) {}
  document.removeEventListener("webshell-ipc-call", read, true);
  return key;
}
async function schemeCall(key) {
  try {
    const response = await fetch("webshell-ipc://localhost/shell_ping", {method: "POST",
        headers: {"Content-Type": "application/json", "X-Webshell-Ipc-Key": key}, body: "{}"});
    return "answered " + response.status;
  } catch (error) { return "failed"; }
}
"""

KERNEL_PAGE = """<!doctype html><title>ipc</title><body><script>""" + RAW_CALL_SCRIPT + """
const FOREIGN = "__FOREIGN__";
const LOOPBACK = "__LOOPBACK__";
async function settle(promise) {
  try { return {ok: true, value: await promise}; } catch (error) { return {ok: false, error: error}; }
}
async function report(results) {
  await fetch("/api/test/report", {method: "POST", body: JSON.stringify(results)});
}
(async () => {
  const ipc = window.__WEBSHELL_IPC__;
  const bridge = window.__TORVELIN_SHELL__;
  const results = {
    bridge_version: bridge && bridge.version,
    confirm: window.confirm("sure?"),
    prompt: window.prompt("name?", "ada"),
    ping: await settle(ipc.invoke("shell_ping", {})),
    app_name: await settle(ipc.invoke("plugin:app|name", {})),
    tray: await settle(ipc.invoke("plugin:tray|new", {})),
    dashed: await settle(ipc.invoke("shell-ping", {})),
    hide: await settle(ipc.invoke("plugin:app|app_hide", {})),
    unknown: await settle(ipc.invoke("shell_nothing", {})),
  };
  // The key travels with every call; a page can read it, a frame only if handed it.
  const key = await keyOfOwnCalls();
  results.own_key = await rawCall(document, key, "shell_ping");
  results.wrong_key = await rawCall(document, "0".repeat(32), "shell_ping");
  results.scheme = await schemeCall(key);
  // The bridge probes the channel 1.5 s after load; stay until it has.
  await new Promise(done => setTimeout(done, 2000));
  await report(results);
  // Each frame is handed the key and reports; then the window moves on to a foreign page.
  for (const [src, sandbox] of [[LOOPBACK + "/sandboxed-frame", "allow-scripts"], [FOREIGN + "/frame", null]]) {
    const frame = document.createElement("iframe");
    if (sandbox) frame.setAttribute("sandbox", sandbox);
    const done = new Promise(finish => window.addEventListener("message", function finished(event) {
      if (event.source !== frame.contentWindow) return;
      window.removeEventListener("message", finished);
      finish();
    }));
    frame.onload = () => frame.contentWindow.postMessage({key: key}, "*");
    frame.src = src;
    document.body.appendChild(frame);
    await done;
  }
  location.href = FOREIGN + "/navigated";
})();
</script></body>"""

FOREIGN_SCRIPT = RAW_CALL_SCRIPT + """
// An opaque origin reads no answer from the server; the report has arrived all the same.
function report(results) {
  return fetch("/report", {method: "POST", body: JSON.stringify(results)}).catch(() => {});
}
"""

# Run in a frame that the kernel's page hands its key: it has no shell script of its own, cannot
# reach its parent's, and nothing in it listens for calls.
FRAME_SCRIPT = """<!doctype html><script>""" + FOREIGN_SCRIPT + """
window.addEventListener("message", async (event) => {
  const results = {where: document.body.dataset.where, has_ipc: !!window.__WEBSHELL_IPC__,
                   has_bridge: !!window.__TORVELIN_SHELL__};
  try { results.parent_ipc = typeof parent.__WEBSHELL_IPC__; } catch (error) { results.parent_ipc = "blocked"; }
  try { results.parent_call = await rawCall(parent.document, event.data.key, "shell_ping"); }
  catch (error) { results.parent_call = "blocked"; }
  results.call = await rawCall(document, event.data.key, "shell_ping");
  results.scheme = await schemeCall(event.data.key);
  await report(results);
  parent.postMessage("done", "*");
});
</script><body data-where="__WHERE__"></body>"""

NAVIGATED_PAGE = """<!doctype html><script>""" + FOREIGN_SCRIPT + """
const LOOPBACK = "__LOOPBACK__";
(async () => {
  const results = {where: "navigated", has_bridge: window.__TORVELIN_SHELL__ !== undefined};
  // The page's world has its own idea of its origin; the shell reads it elsewhere.
  try { Object.defineProperty(window, "origin", {value: LOOPBACK}); } catch (error) { results.origin = "fixed"; }
  try { await window.__WEBSHELL_IPC__.invoke("shell_ping", {}); results.ping = "answered"; }
  catch (error) { results.ping = error; }
  await report(results);

  // A same-origin child is kept hold of, then navigated to a loopback origin that the rules allow.
  const key = await keyOfOwnCalls();
  const frame = document.createElement("iframe");
  await new Promise(loaded => { frame.onload = loaded; frame.src = "/child"; document.body.appendChild(frame); });
  const child = frame.contentWindow, oldDocument = child.document, OldEvent = child.CustomEvent;
  const stale = {where: "stale", kept_ipc: typeof child.__WEBSHELL_IPC__};
  await new Promise(loaded => { frame.onload = loaded; frame.src = LOOPBACK + "/child"; });
  try { stale.call = await rawCall(oldDocument, key, "shell_ping", OldEvent); }
  catch (error) { stale.call = "threw " + error.name; }
  await report(stale);
  location.href = LOOPBACK + "/sandboxed";
})();
</script>"""

# Served with a sandbox policy from an allowed origin: the document's origin is opaque.
SANDBOXED_PAGE = """<!doctype html><script>""" + FOREIGN_SCRIPT + """
(async () => {
  const results = {where: "sandboxed", origin: self.origin, has_ipc: !!window.__WEBSHELL_IPC__};
  try { await window.__WEBSHELL_IPC__.invoke("shell_ping", {}); results.ping = "answered"; }
  catch (error) { results.ping = error; }
  await report(results);
})();
</script>"""


class Site:
    """A site on `host` that serves the pages above and records what they report."""

    def __init__(self, host, pages):
        self.reports = []
        site = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                page = site.pages.get(self.path)
                body = (page or "not found").encode()
                self.send_response(200 if page else 404)
                self.send_header("Content-Type", "text/html")
                if self.path == "/sandboxed":
                    self.send_header("Content-Security-Policy", "sandbox allow-scripts")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                site.reports.append(json.loads(self.rfile.read(length)))
                self.send_response(204)
                self.end_headers()

        self.server = ThreadingHTTPServer((host, 0), Handler)
        self.url = f"http://{host}:{self.server.server_port}"
        self.pages = pages
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def report(self, where, timeout=20):
        return wait_until(lambda: next((r for r in self.reports if r["where"] == where), None), timeout,
                          what=f"report from {where}")

    def close(self):
        self.server.shutdown()


@pytest.fixture
def sites():
    loopback = Site("127.0.0.1", {})
    foreign = Site("127.0.0.2", {})
    loopback.pages.update({"/sandboxed-frame": FRAME_SCRIPT.replace("__WHERE__", "sandboxed-frame"),
                           "/child": "<!doctype html>", "/sandboxed": SANDBOXED_PAGE})
    foreign.pages.update({"/frame": FRAME_SCRIPT.replace("__WHERE__", "frame"), "/child": "<!doctype html>",
                          "/navigated": NAVIGATED_PAGE.replace("__LOOPBACK__", loopback.url)})
    yield loopback, foreign
    foreign.close()
    loopback.close()


def kernel_reports(shell):
    log = (shell.config_home / "kernel.log")
    lines = log.read_text().splitlines() if log.exists() else []
    return [json.loads(line.split(" ", 1)[1]) for line in lines if line.startswith("test-report ")]


def test_calls_from_the_kernel_page_and_from_foreign_pages(tmp_path, sites):
    loopback, foreign = sites
    page = tmp_path / "page.html"
    page.write_text(KERNEL_PAGE.replace("__FOREIGN__", foreign.url).replace("__LOOPBACK__", loopback.url))
    kernel = make_kernel_dir(tmp_path, "normal", {"TORVELIN_TEST_PAGE": str(page)})
    with Shell(kernel_dir=kernel) as shell:
        shell.start()
        wait_window("TORVELIN")
        try:
            results = wait_until(lambda: kernel_reports(shell), 20, what="kernel page report")[0]
        except TimeoutError:
            print((shell.config_home / "kernel.log").read_text(), shell.stderr())
            raise
        assert results["bridge_version"] == "bridge:1"
        assert results["confirm"] is True and results["prompt"] == "ada"
        assert results["ping"] == {"ok": True, "value": "pong"}
        assert results["app_name"] == {"ok": True, "value": "TORVELIN"}
        assert results["tray"] == {"ok": False, "error": "plugin tray not found"}
        assert results["dashed"] == {"ok": False, "error": "Command shell-ping not allowed by ACL"}
        assert results["hide"] == {"ok": False, "error": "Command plugin:app|app_hide not allowed by ACL"}
        assert results["unknown"] == {"ok": False, "error": "Command shell_nothing not allowed by ACL"}
        # A call that the page sends itself, with the key it read, is one like any other.
        assert results["own_key"] == '1"pong"'
        # Dropped without an answer; nothing of the old scheme is left to call.
        assert results["wrong_key"] == "dropped"
        assert results["scheme"] == "failed"
        assert shell.stderr_lines() == ['[webshell] IPC call of "shell_ping" with a wrong key dropped']

        # Frames, even one holding the real key or served from an allowed origin, have no way in.
        shut_out = {"has_ipc": False, "has_bridge": False, "parent_ipc": "blocked", "parent_call": "blocked",
                    "call": "no answer", "scheme": "failed"}
        assert foreign.report("frame") == {"where": "frame", **shut_out}
        assert loopback.report("sandboxed-frame") == {"where": "sandboxed-frame", **shut_out}

        # A foreign page in the main window is seen with its own origin, whatever it calls itself.
        navigated = foreign.report("navigated")
        assert navigated == {"where": "navigated", "has_bridge": False, "ping": REFUSED_PING}
        # A document kept after its frame moved to an allowed origin: nothing there sends calls.
        assert foreign.report("stale") == {"where": "stale", "kept_ipc": "undefined", "call": "no answer"}
        # A sandboxed document in the main window gets the shell's script, but its origin is opaque.
        assert loopback.report("sandboxed") == {"where": "sandboxed", "origin": "null", "has_ipc": True,
                                                "ping": REFUSED_PING}

        wait_until(lambda: "bridge_ipc=ok" in (shell.config_home / "kernel.log").read_text(), 10,
                   what="the bridge's probe")
        assert shell.stderr_lines() == ['[webshell] IPC call of "shell_ping" with a wrong key dropped']
