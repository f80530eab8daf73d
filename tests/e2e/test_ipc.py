"""Page-to-native calls and their access check, seen from real pages in the main window.

A second loopback address (127.0.0.2) plays a foreign site: it serves a frame inside the kernel's
page and a page the main window navigates to. Both report what they saw to this test's server.
"""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from harness import Shell, make_kernel_dir, wait_until, wait_window

REFUSED_PING = "Command shell_ping not allowed by ACL"

KERNEL_PAGE = """<!doctype html><title>ipc</title><body><script>
const FOREIGN = "__FOREIGN__";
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
  // The key travels with every call; a page can read it, a foreign frame only if handed it.
  const realFetch = window.fetch;
  let key = null;
  window.fetch = (url, init) => { key = init.headers["X-Webshell-Ipc-Key"]; return realFetch(url, init); };
  await ipc.invoke("shell_ping", {});
  window.fetch = realFetch;
  const wrong = realFetch("webshell-ipc://localhost/shell_ping", {method: "POST",
      headers: {"Content-Type": "application/json", "X-Webshell-Ipc-Key": "0".repeat(32)}, body: "{}"});
  results.wrong_key = await Promise.race([wrong.then(() => "answered", () => "failed"),
      new Promise(done => setTimeout(() => done("no answer"), 1500))]);
  // The bridge probes the channel 1.5 s after load; stay until it has.
  await new Promise(done => setTimeout(done, 2000));
  await report(results);
  const frame = document.createElement("iframe");
  frame.onload = () => frame.contentWindow.postMessage({key: key}, "*");
  frame.src = FOREIGN + "/frame";
  document.body.appendChild(frame);
  window.addEventListener("message", () => { location.href = FOREIGN + "/navigated"; });
})();
</script></body>"""

FOREIGN_SCRIPT = """
async function call(key) {
  const response = await fetch("webshell-ipc://localhost/shell_ping", {method: "POST",
      headers: {"Content-Type": "application/json", "X-Webshell-Ipc-Key": key}, body: "{}"});
  return {status: response.status, body: await response.json()};
}
function report(results) {
  return fetch("/report", {method: "POST", body: JSON.stringify(results)});
}
"""

FRAME_PAGE = """<!doctype html><script>""" + FOREIGN_SCRIPT + """
window.addEventListener("message", async (event) => {
  const results = {where: "frame", has_ipc: !!window.__WEBSHELL_IPC__, has_bridge: !!window.__TORVELIN_SHELL__};
  try { results.call = await call(event.data.key); } catch (error) { results.call = String(error); }
  await report(results);
  parent.postMessage("done", "*");
});
</script>"""

NAVIGATED_PAGE = """<!doctype html><script>""" + FOREIGN_SCRIPT + """
(async () => {
  const results = {where: "navigated", has_bridge: window.__TORVELIN_SHELL__ !== undefined};
  try { await window.__WEBSHELL_IPC__.invoke("shell_ping", {}); results.ping = "answered"; }
  catch (error) { results.ping = error; }
  await report(results);
})();
</script>"""


class ForeignSite:
    """A site on 127.0.0.2 that records what its pages report."""

    def __init__(self):
        self.reports = []
        site = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                page = {"/frame": FRAME_PAGE, "/navigated": NAVIGATED_PAGE}.get(self.path)
                body = (page or "not found").encode()
                self.send_response(200 if page else 404)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                site.reports.append(json.loads(self.rfile.read(length)))
                self.send_response(204)
                self.end_headers()

        self.server = ThreadingHTTPServer(("127.0.0.2", 0), Handler)
        self.url = f"http://127.0.0.2:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def report(self, where, timeout=20):
        return wait_until(lambda: next((r for r in self.reports if r["where"] == where), None), timeout,
                          what=f"report from {where}")

    def close(self):
        self.server.shutdown()


@pytest.fixture
def foreign():
    site = ForeignSite()
    yield site
    site.close()


def kernel_reports(shell):
    log = (shell.config_home / "kernel.log")
    lines = log.read_text().splitlines() if log.exists() else []
    return [json.loads(line.split(" ", 1)[1]) for line in lines if line.startswith("test-report ")]


def test_calls_from_the_kernel_page_and_from_foreign_pages(tmp_path, foreign):
    page = tmp_path / "page.html"
    page.write_text(KERNEL_PAGE.replace("__FOREIGN__", foreign.url))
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
        # Dropped without an answer: the request ends as a bare network failure and keeps nothing.
        assert results["wrong_key"] == "failed"
        assert shell.stderr_lines() == ['[webshell] IPC call of "shell_ping" with a wrong key dropped']

        # A cross-origin frame holding the real key is still seen with its own origin.
        frame = foreign.report("frame")
        assert frame["has_ipc"] is False and frame["has_bridge"] is False
        assert frame["call"] == {"status": 400, "body": REFUSED_PING}

        navigated = foreign.report("navigated")
        assert navigated == {"where": "navigated", "has_bridge": False, "ping": REFUSED_PING}

        wait_until(lambda: "bridge_ipc=ok" in (shell.config_home / "kernel.log").read_text(), 10,
                   what="the bridge's probe")
