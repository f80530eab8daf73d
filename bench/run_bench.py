#!/usr/bin/python3
"""Measures the shell against a bare WebKitGTK window (bare_webview) in the same run.

Usage (inside tests/e2e/gui-session.sh, with Debian's python3):
    run_bench.py --shell <torvelin-shell> --bare <bare_webview> [--runs 7] [--calls 1000]

The shell runs on the bench kernel (bench_kernel.py), which publishes its runtime file 0, 150 or
800 ms after its own start. Each run launches one program on one bench page (bench_page.py) and
takes these figures:
  * launch -> first page: from the wall clock right before the launch to Date.now() in the page's
    first script (the shell's figure includes starting its kernel, as a user waits for it too);
  * for the shell, the kernel's publication (the wall clock right after runtime.json is in place,
    from the kernel's log) from launch, and publication -> first page: the shell's own share;
  * IPC round trip: sequential calls timed with performance.now(), after a few untimed ones;
    the shell calls shell_ping over its IPC, the bare window posts to a message handler with reply.
    WebKit gives performance.now() in whole milliseconds, so the page times the calls twice: back
    to back (only the mean, total / calls, is exact) and one by one, each starting on a clock
    tick and its end placed within its tick by counting spins (median and p99 come from these);
  * memory: PSS from /proc/<pid>/smaps_rollup summed over the program's process tree (web and
    network processes), less the shell's kernel, taken once the page has loaded and sat idle.
    The private (USS) and resident sizes are printed beside it: PSS splits each shared page among
    all processes mapping it, so WebKit programs running elsewhere on the machine lower it;
  * close -> exit: from asking the window manager to close the program's window (WM_DELETE_WINDOW,
    as a user's click does) to the process's exit, seen through a pidfd.

Runs alternate between the two programs, one bare run beside each shell run: a round is
shell, bare, shell, bare, shell, bare (one shell run per kernel delay, the delays rotating from
round to round), and every other round starts with the bare window. The figures are printed;
nothing is written.
"""
import argparse
import json
import os
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH_DIR.parent / "tests" / "e2e"))

import harness  # noqa: E402  (needs the path above)
from bench_memory import memory_kib, tree_memory  # noqa: E402
from bench_page import REPORT_TIMEOUT, BenchServer, page_text  # noqa: E402
from bench_report import check, print_table  # noqa: E402

DELAYS_MS = (0, 150, 800)
SETTLE_SECONDS = 2.0
EXIT_TIMEOUT = 30
# A close that the program has not acted on after this long is sent again, as a user clicks again.
CLOSE_RETRY_SECONDS = 5
KERNEL = BENCH_DIR / "bench_kernel.py"


# ---------------------------------------------------------------------------------------------------
# Reports and exits


def kernel_log_records(config_home, prefix):
    """The JSON documents of the kernel.log lines that start with `prefix` and a blank."""
    try:
        lines = (config_home / "kernel.log").read_text(errors="replace").splitlines()
    except OSError:
        return []
    records = []
    for line in lines:
        if line.startswith(prefix + " "):
            try:
                records.append(json.loads(line.split(" ", 1)[1]))
            except ValueError:
                continue
    return records


def wait_report(fetch, kind, what):
    def found():
        for report in fetch():
            if report.get("kind") == "error":
                raise RuntimeError(f"{what}: page error: {report['error']}")
            if report.get("kind") == kind:
                return report
        return None
    return harness.wait_until(found, REPORT_TIMEOUT, what=f"{what}: {kind} report")


def has_exited(pidfd, timeout):
    """Whether the process behind pidfd ends within `timeout` seconds (its pidfd turns readable)."""
    poller = select.poll()
    poller.register(pidfd, select.POLLIN)
    return bool(poller.poll(max(0, timeout) * 1000))


def close_and_time_exit(process, what):
    """Closes the program's windows through the window manager; returns the milliseconds from the
    close to the process's exit. A program that does not end is killed and reported."""
    pidfd = os.pidfd_open(process.pid)
    try:
        closed = time.monotonic()
        deadline = closed + EXIT_TIMEOUT
        while True:
            for window in harness.windows_of_pid(process.pid):
                subprocess.run(["wmctrl", "-i", "-c", hex(int(window))], check=True, timeout=10)
            remaining = deadline - time.monotonic()
            if has_exited(pidfd, min(CLOSE_RETRY_SECONDS, remaining)):
                exited = time.monotonic()
                break
            if remaining <= CLOSE_RETRY_SECONDS:
                process.send_signal(signal.SIGKILL)
                process.wait(timeout=10)
                raise RuntimeError(f"{what} did not exit within {EXIT_TIMEOUT}s of its window closing")
    finally:
        os.close(pidfd)
    process.wait(timeout=10)
    return (exited - closed) * 1000.0


# ---------------------------------------------------------------------------------------------------
# One run of each program


def measure(process, launched, fetch, release, what, kernel_pid=lambda: None):
    """The figures of one launched program, whose page reports through `fetch`; the process
    kernel_pid() names is left out of the memory figures and measured on its own."""
    first = wait_report(fetch, "first", what)
    wait_report(fetch, "loaded", what)
    harness.wait_until(lambda: harness.windows_of_pid(process.pid), REPORT_TIMEOUT, what=f"{what}: window")
    time.sleep(SETTLE_SECONDS)
    kernel = kernel_pid()
    memory, by_name = tree_memory(process.pid, without=kernel)
    kernel_pss = memory_kib(kernel)["Pss"] if kernel else 0
    release()
    ipc = wait_report(fetch, "ipc", what)
    return {"first_ms": first["t"] - launched * 1000.0, "samples": ipc["samples"], "total": ipc["total"],
            "answer": ipc["answer"], "resolution": ipc["resolution"],
            "spins": (ipc["spins_per_tick"], ipc["spins_after"]),
            "pss_kib": memory["Pss"], "uss_kib": memory["Private"], "rss_kib": memory["Rss"],
            "pss_own_kib": memory["Pss_Anon"] + memory["Pss_Shmem"],
            "kernel_pss_kib": kernel_pss, "by_name": by_name}


def make_kernel_dir(parent, delay_ms, page):
    """A kernel directory whose torvelin-kernel execs the bench kernel (so the pid the shell
    started is the one the kernel publishes)."""
    kernel_dir = Path(parent) / "kernel"
    kernel_dir.mkdir(parents=True, exist_ok=True)
    exe = kernel_dir / "torvelin-kernel"
    exe.write_text("#!/bin/sh\n"
                   f"export TORVELIN_BENCH_PUBLISH_DELAY_MS={int(delay_ms)}\n"
                   f"export TORVELIN_BENCH_PAGE={shlex.quote(str(page))}\n"
                   f"exec /usr/bin/python3 {shlex.quote(str(KERNEL))}\n")
    exe.chmod(0o755)
    return kernel_dir


def kernel_pid_of(shell):
    info = shell.runtime_info()
    return info["pid"] if info else None


def run_shell(binary, server, run, delay_ms, calls, workdir):
    page = workdir / f"{run}.html"
    page.write_text(page_text("shell", run, f"{server.url}/go?{run}", calls))
    kernel = make_kernel_dir(workdir / run, delay_ms, page)
    harness.SHELL_BIN = str(binary)
    shell = harness.Shell(kernel_dir=kernel)

    def reports():
        return [r for r in kernel_log_records(shell.config_home, "bench-report") if r.get("run") == run]

    try:
        # Leaving the block kills whatever is left of the shell and its kernel.
        with shell:
            launched = time.time()
            shell.start()
            try:
                figures = measure(shell.process, launched, reports, lambda: server.release(run), "shell",
                                  kernel_pid=lambda: kernel_pid_of(shell))
                publication = kernel_log_records(shell.config_home, "bench-published")
                if not publication:
                    raise RuntimeError("shell: the kernel logged no publication")
                figures["delay_ms"] = delay_ms
                figures["kernel_started_ms"] = publication[0]["started"] - launched * 1000.0
                figures["published_ms"] = publication[0]["published"] - launched * 1000.0
                figures["after_publication_ms"] = figures["first_ms"] - figures["published_ms"]
                figures["exit_ms"] = close_and_time_exit(shell.process, "shell")
            except Exception:
                sys.stderr.write(shell.stderr())
                raise
    finally:
        shutil.rmtree(shell.home, ignore_errors=True)
    return figures


def run_bare(binary, server, run, calls, workdir):
    server.pages[f"/{run}"] = page_text("bare", run, f"/go?{run}", calls)
    home = Path(tempfile.mkdtemp(prefix="bare-", dir=workdir))
    # A fresh data and cache home for every run, as the shell gets one.
    env = dict(os.environ, XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
               XDG_CONFIG_HOME=str(home / "config"))
    launched = time.time()
    process = subprocess.Popen([str(binary), f"{server.url}/{run}"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL)
    try:
        figures = measure(process, launched, lambda: server.reports_of(run), lambda: server.release(run), "bare")
        figures["exit_ms"] = close_and_time_exit(process, "bare_webview")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    return figures


# ---------------------------------------------------------------------------------------------------
# Schedule


def launches(rounds, warmup_rounds):
    """(measured, round, program, kernel delay) in launch order. A warm-up round is one shell run
    and one bare run; a measured round is one shell run per delay, each beside a bare run."""
    for index in range(warmup_rounds):
        yield False, index, "shell", DELAYS_MS[0]
        yield False, index, "bare", None
    for index in range(rounds):
        turn = index % len(DELAYS_MS)
        for delay in DELAYS_MS[turn:] + DELAYS_MS[:turn]:
            pair = [("shell", delay), ("bare", None)]
            # Neither program always runs on the other's warm caches.
            for program, program_delay in (reversed(pair) if index % 2 else pair):
                yield True, index, program, program_delay


def describe(label, program, figures):
    line = f"{label}: {program} first page {figures['first_ms']:.0f} ms"
    if program == "shell":
        line = (f"{label}: shell ({figures['delay_ms']} ms kernel) first page {figures['first_ms']:.0f} ms, "
                f"published {figures['published_ms']:.0f} ms")
    return (line + f", IPC median {statistics.median(figures['samples']):.3f} ms, "
            f"PSS {figures['pss_kib'] / 1024:.1f} MiB, close -> exit {figures['exit_ms']:.0f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", required=True, type=Path, help="path of torvelin-shell")
    parser.add_argument("--bare", required=True, type=Path, help="path of bare_webview")
    parser.add_argument("--runs", type=int, default=7,
                        help=f"measured rounds; each runs the shell once per kernel delay {DELAYS_MS} ms, "
                             "each beside a run of the bare window")
    parser.add_argument("--warmup-runs", type=int, default=1, help="unmeasured runs of each program first")
    parser.add_argument("--calls", type=int, default=1000, help="timed IPC calls per run")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    # The shell runs in a directory of its own, so relative paths would not reach it.
    shell_binary, bare_binary = args.shell.resolve(), args.bare.resolve()
    for binary in (shell_binary, bare_binary):
        if not os.access(binary, os.X_OK):
            parser.error(f"not an executable: {binary}")

    server = BenchServer()
    workdir = Path(tempfile.mkdtemp(prefix="torvelin-bench-"))
    shell_runs, bare_runs = [], []
    try:
        for count, (measured, index, program, delay) in enumerate(launches(args.runs, args.warmup_runs)):
            run = f"{program}{count}"
            if program == "shell":
                figures = run_shell(shell_binary, server, run, delay, args.calls, workdir)
            else:
                figures = run_bare(bare_binary, server, run, args.calls, workdir)
            if measured:
                (shell_runs if program == "shell" else bare_runs).append(figures)
            print(describe(f"{'round' if measured else 'warm-up'} {index}", program, figures),
                  file=sys.stderr, flush=True)
        check("shell", shell_runs, "pong")
        check("bare", bare_runs, "pong")
        print_table(shell_runs, bare_runs, DELAYS_MS)
    finally:
        server.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
