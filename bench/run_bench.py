#!/usr/bin/python3
"""Measures the shell against a bare WebKitGTK window (bare_webview) in the same run.

Usage (inside tests/e2e/gui-session.sh, with Debian's python3):
    run_bench.py --shell <torvelin-shell> --bare <bare_webview> [--runs 5] [--calls 1000]

Each run launches one program on one bench page and takes three figures:
  * time to first page: from the wall clock right before the launch to Date.now() in the page's
    first script (the shell's figure includes starting its kernel, as a user waits for it too);
  * IPC round trip: sequential calls timed with performance.now(), after a few untimed ones;
    the shell calls shell_ping over its IPC, the bare window posts to a message handler with reply.
    WebKit gives performance.now() in whole milliseconds, so the page times the calls twice: back
    to back (only the mean, total / calls, is exact) and one by one, each starting on a clock
    tick and its end placed within its tick by counting spins (median and p99 come from these);
  * memory: PSS from /proc/<pid>/smaps_rollup summed over the program's process tree (web and
    network processes, and the shell's kernel), taken once the page has loaded and sat idle.
    The private (USS) and resident sizes are printed beside it: PSS splits each shared page among
    all processes mapping it, so WebKit programs running elsewhere on the machine lower it.

The shell's page is the test kernel's "/" (TORVELIN_TEST_PAGE) and its reports arrive in kernel.log;
the bare window's page and reports go through a loopback server here. Both pages wait for this
server's word before the IPC loop, so that memory is sampled while the page is idle. Runs
alternate between the two programs. The figures are printed; nothing is written.
"""
import argparse
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402  (needs the path above)

SETTLE_SECONDS = 2.0
REPORT_TIMEOUT = 60
EXIT_TIMEOUT = 30
WARMUP_CALLS = 10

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
                if self.path == "/report":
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


def page_text(mode, run, report_url, go_url, calls):
    config = {"mode": mode, "run": run, "report": report_url, "go": go_url, "calls": calls,
              "warmup": WARMUP_CALLS}
    return PAGE.replace("__CONFIG__", json.dumps(config))


# ---------------------------------------------------------------------------------------------------
# Process tree and memory


def process_table():
    """pid -> (ppid, name) of every process visible now."""
    table = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces; the fields after it are plain.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        table[int(entry.name)] = (ppid, name)
    return table


def process_tree(root):
    """The root and all its descendants, as (pid, name)."""
    table = process_table()
    if root not in table:
        return []
    tree, frontier = [(root, table[root][1])], [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, name) in table.items():
            if ppid == parent:
                tree.append((pid, name))
                frontier.append(pid)
    return tree


MEMORY_FIELDS = ("Pss", "Private", "Rss")


def memory_kib(pid):
    """PSS, private (USS) and RSS of one process in KiB; zeros for a process that is gone."""
    figures = dict.fromkeys(MEMORY_FIELDS, 0)
    try:
        lines = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
    except OSError:
        return figures
    for line in lines:
        name, _, rest = line.partition(":")
        field = "Private" if name.startswith("Private_") else name
        if field in figures:
            figures[field] += int(rest.split()[0])
    return figures


def tree_memory(root):
    """Totals over the process tree in KiB, and the PSS of each process name."""
    totals, by_name = dict.fromkeys(MEMORY_FIELDS, 0), {}
    for pid, name in process_tree(root):
        figures = memory_kib(pid)
        for field in MEMORY_FIELDS:
            totals[field] += figures[field]
        by_name[name] = by_name.get(name, 0) + figures["Pss"]
    return totals, by_name


# ---------------------------------------------------------------------------------------------------
# One run of each program


def kernel_reports(config_home, run):
    log = config_home / "kernel.log"
    try:
        lines = log.read_text(errors="replace").splitlines()
    except OSError:
        return []
    reports = []
    for line in lines:
        if line.startswith("test-report "):
            try:
                report = json.loads(line.split(" ", 1)[1])
            except ValueError:
                continue
            if report.get("run") == run:
                reports.append(report)
    return reports


def wait_report(fetch, kind, what):
    def found():
        for report in fetch():
            if report.get("kind") == "error":
                raise RuntimeError(f"{what}: page error: {report['error']}")
            if report.get("kind") == kind:
                return report
        return None
    return harness.wait_until(found, REPORT_TIMEOUT, what=f"{what}: {kind} report")


def close_and_wait(process, what):
    """Closes the program's windows through the window manager; kills it if it does not end."""
    for window in harness.windows_of_pid(process.pid):
        harness.close_window(window)
    try:
        return process.wait(timeout=EXIT_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=10)
        raise RuntimeError(f"{what} did not exit within {EXIT_TIMEOUT}s of its window closing")


def measure(process, launched, fetch, release, what):
    """The figures of one launched program, whose page reports through `fetch`."""
    first = wait_report(fetch, "first", what)
    wait_report(fetch, "loaded", what)
    harness.wait_until(lambda: harness.windows_of_pid(process.pid), REPORT_TIMEOUT, what=f"{what}: window")
    time.sleep(SETTLE_SECONDS)
    memory, by_name = tree_memory(process.pid)
    release()
    ipc = wait_report(fetch, "ipc", what)
    return {"first_ms": first["t"] - launched * 1000.0, "samples": ipc["samples"], "total": ipc["total"],
            "answer": ipc["answer"], "resolution": ipc["resolution"],
            "spins": (ipc["spins_per_tick"], ipc["spins_after"]),
            "pss_kib": memory["Pss"], "uss_kib": memory["Private"], "rss_kib": memory["Rss"], "by_name": by_name}


def run_shell(binary, server, run, calls, workdir):
    page = workdir / f"{run}.html"
    page.write_text(page_text("shell", run, "/api/test/report", f"{server.url}/go?{run}", calls))
    kernel = harness.make_kernel_dir(workdir / run, "normal", {"TORVELIN_TEST_PAGE": str(page)})
    harness.SHELL_BIN = str(binary)
    shell = harness.Shell(kernel_dir=kernel)
    try:
        # Leaving the block kills whatever is left of the shell and its kernel.
        with shell:
            launched = time.time()
            shell.start()
            try:
                figures = measure(shell.process, launched, lambda: kernel_reports(shell.config_home, run),
                                  lambda: server.release(run), "shell")
                runtime = shell.config_home / "runtime.json"
                figures["kernel_ready_ms"] = (runtime.stat().st_mtime - launched) * 1000.0
                close_and_wait(shell.process, "shell")
            except Exception:
                sys.stderr.write(shell.stderr())
                raise
    finally:
        shutil.rmtree(shell.home, ignore_errors=True)
    return figures


def run_bare(binary, server, run, calls, workdir):
    server.pages[f"/{run}"] = page_text("bare", run, "/report", f"/go?{run}", calls)
    home = Path(tempfile.mkdtemp(prefix="bare-", dir=workdir))
    # A fresh data and cache home for every run, as the shell gets one.
    env = dict(os.environ, XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
               XDG_CONFIG_HOME=str(home / "config"))
    launched = time.time()
    process = subprocess.Popen([str(binary), f"{server.url}/{run}"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL)
    try:
        figures = measure(process, launched, lambda: server.reports_of(run), lambda: server.release(run), "bare")
        close_and_wait(process, "bare_webview")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    return figures


# ---------------------------------------------------------------------------------------------------
# Figures


def percentile(values, fraction):
    """Nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def summary(runs):
    samples = [s for run in runs for s in run["samples"]]
    return {
        "first_ms": statistics.median(r["first_ms"] for r in runs),
        "ipc_median_ms": statistics.median(samples),
        "ipc_p99_ms": percentile(samples, 0.99),
        "ipc_mean_ms": sum(r["total"] for r in runs) / len(samples),
        "pss_mib": statistics.median(r["pss_kib"] for r in runs) / 1024.0,
        "uss_mib": statistics.median(r["uss_kib"] for r in runs) / 1024.0,
        "rss_mib": statistics.median(r["rss_kib"] for r in runs) / 1024.0,
    }


def check(name, runs, expected_answer):
    """Sanity only: a figure that cannot be right stops the report."""
    for run in runs:
        if run["answer"] != expected_answer:
            raise RuntimeError(f"{name}: the call answered {run['answer']!r}, not {expected_answer!r}")
        if not 0 < run["first_ms"] < REPORT_TIMEOUT * 1000:
            raise RuntimeError(f"{name}: time to first page {run['first_ms']:.0f} ms is out of range")
        if run["pss_kib"] <= 0:
            raise RuntimeError(f"{name}: no memory figure")


def print_table(shell_runs, bare_runs):
    shell, bare = summary(shell_runs), summary(bare_runs)
    rows = [("time to first page (ms, median)", "first_ms", "{:.0f}"),
            ("IPC round trip median (ms)", "ipc_median_ms", "{:.3f}"),
            ("IPC round trip p99 (ms)", "ipc_p99_ms", "{:.3f}"),
            ("IPC back-to-back mean (ms, total/calls)", "ipc_mean_ms", "{:.3f}"),
            ("PSS of the process tree (MiB, median)", "pss_mib", "{:.1f}"),
            ("  private (USS) of the tree (MiB, median)", "uss_mib", "{:.1f}"),
            ("  RSS of the tree (MiB, median)", "rss_mib", "{:.1f}")]
    print(f"{'':42} {'shell':>10} {'bare':>10} {'shell/bare':>11}")
    for label, key, form in rows:
        ratio = shell[key] / bare[key] if bare[key] else float("inf")
        print(f"{label:42} {form.format(shell[key]):>10} {form.format(bare[key]):>10} {ratio:>10.2f}x")
    print()
    print(f"runs: {len(shell_runs)} each; IPC: {len(shell_runs[0]['samples'])} timed calls per run after "
          f"{WARMUP_CALLS} untimed; performance.now() resolution: shell {shell_runs[0]['resolution']:.4f} ms, "
          f"bare {bare_runs[0]['resolution']:.4f} ms")
    print("spins per tick before/after the timed calls (calibration drift): " + "; ".join(
        f"{name} " + ", ".join(f"{r['spins'][0]}/{r['spins'][1]}" for r in runs)
        for name, runs in (("shell", shell_runs), ("bare", bare_runs))))
    print("time to first page per run (ms): shell " + ", ".join(f"{r['first_ms']:.0f}" for r in shell_runs)
          + "; bare " + ", ".join(f"{r['first_ms']:.0f}" for r in bare_runs))
    print("shell kernel's runtime.json published at (ms after launch): "
          + ", ".join(f"{r['kernel_ready_ms']:.0f}" for r in shell_runs))
    medians = {name: ", ".join(f"{statistics.median(r['samples']):.3f}" for r in runs)
               for name, runs in (("shell", shell_runs), ("bare", bare_runs))}
    print(f"IPC median per run (ms): shell {medians['shell']}; bare {medians['bare']}")
    # Each round runs both programs back to back, so a ratio within a round shares the machine's state:
    # PSS above all moves with whatever else maps the same libraries at the time.
    for label, key in (("PSS", "pss_kib"), ("USS", "uss_kib")):
        paired = [s[key] / b[key] for s, b in zip(shell_runs, bare_runs)]
        print(f"{label} shell/bare within each round: " + ", ".join(f"{r:.2f}" for r in paired)
              + f" (median {statistics.median(paired):.2f}x)")
    for name, runs in (("shell", shell_runs), ("bare", bare_runs)):
        print(f"PSS per run (MiB), {name}: " + ", ".join(f"{r['pss_kib'] / 1024:.1f}" for r in runs))
        last = runs[-1]["by_name"]
        print("  by process (last run, MiB): " + ", ".join(
            f"{n} {k / 1024:.1f}" for n, k in sorted(last.items(), key=lambda item: -item[1])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", required=True, type=Path, help="path of torvelin-shell")
    parser.add_argument("--bare", required=True, type=Path, help="path of bare_webview")
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each program")
    parser.add_argument("--warmup-runs", type=int, default=1, help="unmeasured runs of each first")
    parser.add_argument("--calls", type=int, default=1000, help="timed IPC calls per run")
    args = parser.parse_args()
    for binary in (args.shell, args.bare):
        if not os.access(binary, os.X_OK):
            parser.error(f"not an executable: {binary}")

    server = BenchServer()
    workdir = Path(tempfile.mkdtemp(prefix="torvelin-bench-"))
    shell_runs, bare_runs = [], []
    try:
        for index in range(args.warmup_runs + args.runs):
            measured = index >= args.warmup_runs
            # The order flips every round, so neither program always runs on the other's warm caches.
            order = [("shell", run_shell, args.shell, shell_runs), ("bare", run_bare, args.bare, bare_runs)]
            if index % 2:
                order.reverse()
            for name, runner, binary, results in order:
                figures = runner(binary, server, f"{name}{index}", args.calls, workdir)
                if measured:
                    results.append(figures)
                label = "run" if measured else "warm-up"
                print(f"{label} {index}: {name} first page {figures['first_ms']:.0f} ms, "
                      f"IPC median {statistics.median(figures['samples']):.3f} ms, "
                      f"PSS {figures['pss_kib'] / 1024:.1f} MiB", file=sys.stderr, flush=True)
        check("shell", shell_runs, "pong")
        check("bare", bare_runs, "pong")
        print_table(shell_runs, bare_runs)
    finally:
        server.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
