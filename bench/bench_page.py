"""The page that both programs load in the benchmark, and the loopback server beside them.

The page takes Date.now() in its first script and reports it ("first"), then reports the load
event ("loaded"), waits for the server's word and times IPC calls ("ipc"). Reports are POSTed to
"/report" on the page's own origin: the bench kernel's for the shell, the server here for the bare
window. The server also holds every page's go signal, so that memory is sampled while pages idle.
"""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPORT_TIMEOUT = 60
WARMUP_CALLS = 10
REPORT_PATH = "/report"

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bench</title><script>
const FIRST = Date.now();
const CONFIG = __CONFIG__;
function report(fields) {
  return fetch(CONFIG.report, {method: "POST", cache: "no-store",
                               body: JSON.stringify(Object.assign({run: CONFIG.run}, fields))});
}
report({kind: "first", t: FIRST});
const call = CONFIG.mode === "shell"
  ? () => window.__WEBSHELL_IPC__.invoke("shell_ping", {})
  : () => window.webkit.messageHandlers.bench.postMessage("ping");
// WebKit rounds performance.now() down to whole milliseconds, coarser than one call. Each timed
// call therefore starts right on a tick, and its end is placed inside the tick where it fell by
// counting spins of the same loop until the next tick, against the spins of a whole tick.
function spin_to_tick() {
  const from = performance.now();
  let spins = 0, now;
  while ((now = performance.now()) === from) spins++;
  return [now, spins];
}
function spins_per_tick() {
  const counts = [];
  spin_to_tick();
  for (let i = 0; i < 41; i++) counts.push(spin_to_tick()[1]);
  counts.sort((a, b) => a - b);
  return counts[20];
}
function resolution() {
  let smallest = Infinity;
  for (let i = 0; i < 20; i++) {
    const from = spin_to_tick()[0];
    smallest = Math.min(smallest, spin_to_tick()[0] - from);
  }
  return smallest;
}
async function measure() {
  const answer = await call();
  for (let i = 1; i < CONFIG.warmup; i++) await call();
  // Back to back: only the total is exact enough to use.
  const start = performance.now();
  for (let i = 0; i < CONFIG.calls; i++) await call();
  const total = performance.now() - start;
  const tick = resolution();
  const rate = spins_per_tick();
  const samples = new Array(CONFIG.calls);
  for (let i = 0; i < CONFIG.calls; i++) {
    const begin = spin_to_tick()[0];
    await call();
    const [end, spins] = spin_to_tick();
    samples[i] = Math.max(0, end - begin - tick * Math.min(1, spins / rate));
  }
  return {kind: "ipc", answer: answer, samples: samples, total: total, resolution: tick,
          spins_per_tick: rate, spins_after: spins_per_tick()};
}
window.addEventListener("load", async () => {
  await report({kind: "loaded", t: Date.now()});
  let result;
  try {
    await fetch(CONFIG.go, {cache: "no-store"});
    result = await measure();
  } catch (error) {
    result = {kind: "error", error: String(error && error.message || error)};
  }
  await report(result);
});
</script></head><body><h1>bench</h1></body></html>
"""


class BenchServer:
    """Loopback server: the bare window's page and reports, and every page's go signal."""

    def __init__(self):
        self.pages = {}
        self.reports = []
        self.go = {}
        self.lock = threading.Lock()
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, status, body=b"", content_type="text/plain"):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                # The shell's page lives on the kernel's origin and asks here for its go.
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path, _, run = self.path.partition("?")
                if path == "/go":
                    event = server.go_event(run)
                    self.answer(200 if event.wait(REPORT_TIMEOUT) else 504)
                elif path in server.pages:
                    self.answer(200, server.pages[path].encode(), "text/html; charset=utf-8")
                else:
                    self.answer(404)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                if self.path == REPORT_PATH:
                    with server.lock:
                        server.reports.append(json.loads(body))
                    self.answer(204)
                else:
                    self.answer(404)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def go_event(self, run):
        with self.lock:
            return self.go.setdefault(run, threading.Event())

    def release(self, run):
        self.go_event(run).set()

    def reports_of(self, run):
        with self.lock:
            return [r for r in self.reports if r.get("run") == run]

    def close(self):
        for event in list(self.go.values()):
            event.set()
        self.server.shutdown()


def page_text(mode, run, go_url, calls):
    config = {"mode": mode, "run": run, "report": REPORT_PATH, "go": go_url, "calls": calls,
              "warmup": WARMUP_CALLS}
    return PAGE.replace("__CONFIG__", json.dumps(config))
