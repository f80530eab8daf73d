"""Hostile conditions the shell must survive, one table of rows per kind of fault. Each row names the
fault it guards against.

- The kernel's life and the config home: signals to the shell, a shell killed outright, helpers the
  kernel leaves behind, the stop relay stopped or inspected, hostile kernel.log and runtime.json, and
  many launches at once.
- IPC traffic from the main window's page: calls with a wrong key, bodies at and over the limit,
  bodies nested under and over the depth limit, lone surrogates and bodies that are not JSON.
- The web process of a window killed: the page is reloaded with its scripts, and a page that keeps
  dying is replaced by an error page instead of being reloaded for ever.
"""
import json
import os
import re
import signal
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from bus_mocks import method_calls, notification_daemon  # noqa: F401
from harness import (SOURCE_DIR, Shell, child_pids, close_window, descendants, make_kernel_dir, pid_alive,
                     press_key, wait_until, wait_window)
from pages import PageRun

TITLE = "TORVELIN"
FATAL_TITLE = "TORVELIN could not start"
EXIT_REQUESTED = "[shell] exit requested \u2014 shutting down kernel (SIGINT \u2192 close-flush)"
EXIT_EVENT = "[shell] exit \u2014 ensuring kernel shutdown"
KERNEL_GOT_SIGINT = "[kernel] SIGINT - shutting down"
MIB = 1024 * 1024
# Set by the test script for the run against the shell built with AddressSanitizer.
SANITIZED = os.environ.get("TORVELIN_SANITIZED") == "1"


def kernel_log(shell):
    try:
        return (shell.config_home / "kernel.log").read_text(errors="replace")
    except OSError:
        return ""


def kernel_log_count(shell, start):
    """The number of kernel.log lines that begin with `start`."""
    return sum(1 for line in kernel_log(shell).split("\n") if line.startswith(start))


def memory_kib(pid, source, *names):
    """Named "Name:  <n> kB" fields of /proc/<pid>/<source> (status, smaps_rollup), in KiB."""
    found = {}
    for line in Path(f"/proc/{pid}/{source}").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in names:
            found[name] = int(rest.split()[0])
    return found


def started_shell(tmp_path, mode="normal", extra_env=None, **start):
    shell = Shell(kernel_dir=make_kernel_dir(tmp_path, mode, extra_env)).start(**start)
    shell.window = wait_window(TITLE)
    shell.kernel_pid = wait_until(shell.runtime_info, 10, what="runtime.json")["pid"]
    return shell


# ==== the kernel's life and the config home =====================================================
# The shell process itself stays well below this even while it keeps polling a runtime file of a
# gigabyte; its pages run in other processes.
SHELL_PEAK_RSS_LIMIT_KIB = 400 * 1024


def peak_rss_kib(pid):
    return memory_kib(pid, "status", "VmHWM").get("VmHWM", 0)


def parent_of(pid):
    return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])


# ---- signals to the shell ----------------------------------------------------------------------

@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=lambda s: s.name)
def test_termination_signal_stops_the_kernel_like_closing_the_window(tmp_path, signum):
    with started_shell(tmp_path) as shell:
        info = shell.runtime_info()
        shell.process.send_signal(signum)
        assert shell.wait_exit(timeout=40) == 0
        lines = shell.stderr_lines()
        lines = lines[lines.index(EXIT_REQUESTED):]  # after any line about a port taken meanwhile
        assert lines[:2] == [EXIT_REQUESTED, f"[shell] SIGINT \u2192 kernel {shell.kernel_pid} (close-flush)"]
        assert lines[2].startswith("[shell] kernel exited after ") and lines[3:] == [EXIT_EVENT]
        assert not pid_alive(shell.kernel_pid)
        assert KERNEL_GOT_SIGINT in kernel_log(shell) and "[kernel] stopped" in kernel_log(shell)
        assert shell.runtime_info() == info  # a kernel stopped by SIGINT keeps its file, as on a close


def test_sigint_ignored_at_start_stays_ignored(tmp_path):
    ignore = lambda: signal.signal(signal.SIGINT, signal.SIG_IGN)  # noqa: E731
    with started_shell(tmp_path, preexec_fn=ignore) as shell:
        before = shell.stderr_lines()  # at most lines about a port taken meanwhile
        shell.process.send_signal(signal.SIGINT)
        time.sleep(1.5)
        assert shell.process.poll() is None and shell.stderr_lines() == before
        assert pid_alive(shell.kernel_pid)
        close_window(shell.window)
        assert shell.wait_exit(timeout=40) == 0


def test_shell_killed_outright_takes_the_kernel_along(tmp_path):
    with started_shell(tmp_path) as shell:
        shell.process.send_signal(signal.SIGKILL)
        shell.process.wait(timeout=10)
        killed = time.monotonic()
        wait_until(lambda: not pid_alive(shell.kernel_pid), 5, interval=0.01, what="the orphaned kernel to end")
        lived = time.monotonic() - killed
        print(f"kernel ended {lived:.3f}s after the shell was killed")
        assert lived < 2
        assert KERNEL_GOT_SIGINT in kernel_log(shell)  # told to close and flush, not killed


def test_kernel_stops_cleanly_under_a_stream_of_sigints(tmp_path):
    # The shell sends one SIGINT, but others may follow from elsewhere (a user, a tool, an older
    # shell). The development kernel must still say it is stopping, close and flush, and exit 0,
    # however many signals follow the first.
    kernel = SOURCE_DIR / "kernel" / "torvelin_kernel.py"
    for round in range(5):
        env = dict(os.environ, TORVELIN_SHELL="webkitgtk", TORVELIN_SHELL_TOKEN="t", TORVELIN_PORT="",
                   XDG_CONFIG_HOME=str(tmp_path / f"config{round}"))
        with subprocess.Popen(["/usr/bin/python3", str(kernel)], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL) as process:
            assert process.stdout.readline().startswith(b"[kernel] serving on ")
            deadline = time.monotonic() + 10
            while process.poll() is None and time.monotonic() < deadline:
                process.send_signal(signal.SIGINT)
            rest = process.communicate(timeout=10)[0].decode()
            assert (process.returncode, rest) == (0, KERNEL_GOT_SIGINT + "\n[kernel] stopped\n"), f"round {round}"


def test_kernel_outlives_the_thread_that_started_it(tmp_path):
    with started_shell(tmp_path) as shell:
        time.sleep(3)  # the start thread ended once the main window was asked for
        assert pid_alive(shell.kernel_pid)
        assert parent_of(shell.kernel_pid) == shell.process.pid
        assert KERNEL_GOT_SIGINT not in kernel_log(shell)
        # The file holds the shell token: the kernel keeps it to its owner.
        assert (shell.config_home / "runtime.json").stat().st_mode & 0o777 == 0o600


# ---- how many SIGINTs the kernel gets ----------------------------------------------------------
# Many servers take a second SIGINT as "quit now" and skip their clean-up: whatever ends the shell,
# the kernel is asked to stop exactly once. The counting kernel takes a second after the first.
COUNTED_SIGINT = "test-kernel SIGINT"


def close_the_window(shell):
    close_window(shell.window)


def terminate(shell):
    shell.process.send_signal(signal.SIGTERM)


def kill_outright(shell):
    shell.process.send_signal(signal.SIGKILL)


def kill_during_the_stop(shell):
    close_window(shell.window)
    shell.wait_stderr(f"[shell] SIGINT \u2192 kernel {shell.kernel_pid}", timeout=10)
    shell.process.send_signal(signal.SIGKILL)


@pytest.mark.parametrize("end_shell", [close_the_window, terminate, kill_outright, kill_during_the_stop],
                         ids=["close", "SIGTERM", "SIGKILL", "SIGKILL-while-stopping"])
def test_the_kernel_gets_one_sigint_however_the_shell_ends(tmp_path, end_shell):
    with started_shell(tmp_path, "count-sigint") as shell:
        end_shell(shell)
        wait_until(lambda: not pid_alive(shell.kernel_pid), 10, what="the kernel to end")
        assert kernel_log_count(shell, COUNTED_SIGINT) == 1
        assert "[kernel] stopped" in kernel_log(shell)


@pytest.mark.parametrize("end_shell, status", [(close_the_window, 0), (kill_outright, -signal.SIGKILL)],
                         ids=["close", "SIGKILL"])
def test_what_the_kernel_leaves_in_its_group_is_ended_with_it(tmp_path, end_shell, status):
    report = tmp_path / "grandchildren.json"
    with started_shell(tmp_path, "grandchildren", {"TORVELIN_TEST_REPORT": str(report)}) as shell:
        pids = json.loads(wait_until(lambda: report.exists() and report.read_text(), 10, what="report"))
        try:
            assert pid_alive(pids["stayed"]) and pid_alive(pids["left"])
            end_shell(shell)
            assert shell.process.wait(timeout=40) == status
            wait_until(lambda: not pid_alive(pids["stayed"]), 5, what="the grandchild in the group to end")
            assert pid_alive(pids["left"])  # it left the group on purpose
        finally:
            for pid in pids.values():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass


def test_shell_killed_outright_still_kills_a_kernel_deaf_to_sigint_after_the_grace(tmp_path):
    with started_shell(tmp_path, "ignore-sigint") as shell:
        try:
            shell.process.send_signal(signal.SIGKILL)
            shell.process.wait(timeout=10)
            killed = time.monotonic()
            wait_until(lambda: not pid_alive(shell.kernel_pid), 30, interval=0.1, what="the kernel to be killed")
            assert 19.5 < time.monotonic() - killed < 25
        finally:
            if pid_alive(shell.kernel_pid):  # nobody else would end it, once the shell is gone
                os.kill(shell.kernel_pid, signal.SIGKILL)


# ---- the stop relay ----------------------------------------------------------------------------
# The relay is the shell's own small process that stops the kernel should the shell die outright.

def relay_of(shell):
    """The pid of the shell's stop relay, or None."""
    for pid in child_pids(shell.process.pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text() == "torvelin-relay\n":
                return pid
        except OSError:
            pass
    return None


def test_the_relay_holds_only_its_own_descriptors_in_a_group_of_its_own(tmp_path):
    # A copy of the shell's sockets, log or standard streams would keep them open after the shell;
    # in the shell's group, a signal meant for the shell's job would reach it too.
    with started_shell(tmp_path) as shell:
        relay = wait_until(lambda: relay_of(shell), 10, what="the stop relay")
        held = sorted(os.readlink(f"/proc/{relay}/fd/{fd}") for fd in os.listdir(f"/proc/{relay}/fd"))
        assert held[:2] == ["anon_inode:[pidfd]"] * 2 and held[2].startswith("socket:[") and len(held) == 3, held
        assert os.getpgid(relay) == relay != os.getpgid(shell.process.pid)
        close_window(shell.window)
        assert shell.wait_exit(timeout=40) == 0
        assert not pid_alive(relay)


@pytest.mark.parametrize("end_shell", [close_the_window, terminate], ids=["close", "SIGTERM"])
def test_a_stopped_relay_never_holds_up_the_exit(tmp_path, end_shell):
    # The shell asks the relay for the SIGINT; a relay that does not answer is killed and the shell
    # sends the one SIGINT itself.
    with started_shell(tmp_path, "count-sigint") as shell:
        relay = wait_until(lambda: relay_of(shell), 10, what="the stop relay")
        os.kill(relay, signal.SIGSTOP)
        asked = time.monotonic()
        end_shell(shell)
        assert shell.wait_exit(timeout=40) == 0
        took = time.monotonic() - asked
        print(f"the shell exited {took:.1f}s after it was asked to")
        assert took < 10
        assert not pid_alive(relay) and not pid_alive(shell.kernel_pid)
        assert kernel_log_count(shell, COUNTED_SIGINT) == 1
        assert "[kernel] stopped" in kernel_log(shell)


# ---- hostile files in the config home ----------------------------------------------------------

def fifo_log(config_home, _tmp_path):
    os.mkfifo(config_home / "kernel.log")


def symlinked_log(config_home, tmp_path):
    target = tmp_path / "precious.txt"
    target.write_text("precious\n")
    (config_home / "kernel.log").symlink_to(target)
    return lambda: target.read_text() == "precious\n"


@pytest.mark.parametrize("plant", [fifo_log, symlinked_log], ids=["fifo", "symlink"])
def test_kernel_log_trap_does_not_stop_start_up(tmp_path, plant):
    shell = Shell(kernel_dir=make_kernel_dir(tmp_path))
    untouched = plant(shell.config_home, tmp_path)
    with shell.start():
        window = wait_window(TITLE, timeout=30)
        kernel_pid = wait_until(shell.runtime_info, 10, what="runtime.json")["pid"]
        assert pid_alive(kernel_pid)
        close_window(window)
        assert shell.wait_exit(timeout=40) == 0
        if untouched:
            assert untouched()


def huge_symlinked_runtime_file(config_home, tmp_path):
    huge = tmp_path / "huge.json"
    with open(huge, "wb") as out:
        out.write(b'{"port": 1, "pid": 1, "shell_token": "x", "pad": "')
        out.truncate(1 << 30)  # sparse: a gigabyte that costs no disk
    (config_home / "runtime.json").symlink_to(huge)


@pytest.mark.parametrize("mode, plant", [
    ("padded", None),                                    # the kernel's own document, one byte too long
    ("port-zero", None),                                 # nothing serves on port 0
    ("never-publish", huge_symlinked_runtime_file),      # a gigabyte behind a symlink
], ids=["padded-past-1MiB", "port-zero", "huge-symlink"])
def test_unusable_runtime_file_times_out(tmp_path, mode, plant):
    shell = Shell(kernel_dir=make_kernel_dir(tmp_path, mode))
    if plant:
        plant(shell.config_home, tmp_path)
    started = time.monotonic()
    with shell.start():
        dialog = wait_window(FATAL_TITLE, timeout=45)
        took = time.monotonic() - started
        peak = peak_rss_kib(shell.process.pid)
        print(f"{mode}: fatal report after {took:.1f}s, shell peak RSS {peak // 1024} MiB")
        assert 19.5 < took < 30
        assert peak < SHELL_PEAK_RSS_LIMIT_KIB
        runtime = shell.config_home / "runtime.json"
        assert f"kernel did not publish {runtime} within 20s" in shell.stderr()
        press_key(dialog)
        assert shell.wait_exit(timeout=30) == 1


# ---- many launches at once ---------------------------------------------------------------------

def processes_with(marker):
    found = []
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                if marker in (proc / "environ").read_bytes() and pid_alive(int(proc.name)):
                    found.append(int(proc.name))
            except OSError:
                pass
    return found


def test_simultaneous_launches_leave_one_instance_and_one_kernel(tmp_path):
    marker = f"TORVELIN_TEST_MARK={uuid.uuid4().hex}"
    kernel = make_kernel_dir(tmp_path, "normal", {"TORVELIN_TEST_MARK": marker.split("=", 1)[1]})
    shells = [Shell(kernel_dir=kernel) for _ in range(20)]
    try:
        for shell in shells:
            shell.start()
        wait_until(lambda: sum(s.process.poll() is None for s in shells) <= 1, 60, what="the extra launches to end")
        running = [s for s in shells if s.process.poll() is None]
        assert len(running) == 1
        assert all(s.process.returncode == 0 for s in shells if s not in running)
        window = wait_window(TITLE)
        time.sleep(1)
        assert len(processes_with(marker.encode())) == 1
        close_window(window)
        assert running[0].wait_exit(timeout=40) == 0
        assert processes_with(marker.encode()) == []
    finally:
        for shell in shells:
            shell.kill()


# ==== hostile IPC traffic from the main window's page =============================================
# The shell must neither keep nor freeze on it. Memory is the shell process's own (the UI process);
# the web process is its child and is not counted.
WRONG_KEY_LINE = "with a wrong key dropped"
# Calls sent the way the shell's page script sends one, with any key, body and command path: `rawCall`
# settles with the answer's detail, "dropped" for an answer without a value, or "no answer".
RAW_CALL_HELPERS = """
let rawCallId = 1000;
function rawCall(key, body, timeoutMs = 20000, path = "/shell_ping") {
  const id = String(++rawCallId);
  return new Promise(done => {
    const answered = (event) => {
      const end = event.detail.indexOf("\\n");
      if (event.detail.slice(0, end) !== id) return;
      document.removeEventListener("webshell-ipc-answer", answered);
      const text = event.detail.slice(end + 1);
      done(text === "-" ? "dropped" : text);
    };
    document.addEventListener("webshell-ipc-answer", answered);
    document.dispatchEvent(new CustomEvent("webshell-ipc-call",
        {detail: [id, key, path, body].join("\\n")}));
    setTimeout(() => done("no answer"), timeoutMs);
  });
}
// An answer's detail as an outcome: {ok: value} or {error: text}.
function answerOutcome(text) {
  if (text[0] === "1") return {ok: JSON.parse(text.slice(1))};
  if (text[0] === "0") return {error: String(JSON.parse(text.slice(1)))};
  return {error: text};
}
// The key that the shell's page script sends, as a listener on the document sees it.
async function keyOfOwnCalls() {
  let key = null;
  const read = (event) => { key = event.detail.split("\\n")[1]; };
  document.addEventListener("webshell-ipc-call", read, true);
  await window.__WEBSHELL_IPC__.invoke("shell_ping", {});
  document.removeEventListener("webshell-ipc-call", read, true);
  return key;
}
"""

# Raw calls with a key that is not the shell's: each must be dropped at once, whatever its size.
WRONG_KEY_HELPERS = RAW_CALL_HELPERS + """
const WRONG_KEY = "0".repeat(32);
function padded(bytes) { return JSON.stringify({pad: "x".repeat(bytes - 10)}); }
function wrongKeyCalls(count, body) {
  const calls = [];
  for (let i = 0; i < count; i++) calls.push(rawCall(WRONG_KEY, body));
  return calls;
}
"""


def shell_memory_mib(pid):
    """The Rss and Pss of a process, in MiB."""
    return {name: kib / 1024 for name, kib in memory_kib(pid, "smaps_rollup", "Rss", "Pss").items()}


def wrong_key_lines(shell):
    return shell.stderr().count(WRONG_KEY_LINE)


def test_a_wrong_key_flood_is_not_kept_and_ping_still_answers(tmp_path):
    script = WRONG_KEY_HELPERS + """
    const body = padded(256 * 1024);
    await Promise.race([Promise.all(wrongKeyCalls(100, body)), sleep(20000)]);
    await report("warm", await outcome(window.__WEBSHELL_IPC__.invoke("shell_ping", {})));
    await sleep(1500);
    for (let round = 0; round < 20; round++) {
      await Promise.race([Promise.all(wrongKeyCalls(50, body)), sleep(2000)]);
    }
    await report("flooded", await outcome(window.__WEBSHELL_IPC__.invoke("shell_ping", {})));
    """
    with PageRun(tmp_path, script) as run:
        assert run.report("warm") == {"ok": "pong"}
        wait_until(lambda: wrong_key_lines(run.shell) >= 100, 30, what="the warm-up calls dropped")
        before = shell_memory_mib(run.shell.process.pid)
        assert run.report("flooded", timeout=120) == {"ok": "pong"}
        wait_until(lambda: wrong_key_lines(run.shell) >= 1100, 30, what="the flood dropped")
        after = shell_memory_mib(run.shell.process.pid)
        print(f"shell memory before {before}, after {after} (MiB)")
        # 1,000 calls of 256 KiB: a shell that kept them would have grown by 250 MiB. A sanitizer's
        # allocator holds freed memory back on purpose, so there the figure says nothing.
        if not SANITIZED:
            assert after["Rss"] - before["Rss"] < 48, (before, after)
            assert after["Pss"] - before["Pss"] < 48, (before, after)


def test_a_dropped_call_is_left_pending(tmp_path):
    # The shell drops a call with a wrong key; its page script, told so for one of its own calls
    # (the page answers "dropped" for it first), leaves that promise unsettled.
    script = RAW_CALL_HELPERS + """
    await report("raw", await rawCall("f".repeat(32), "{}"));
    const dropOwnCall = (event) => {
      const id = event.detail.slice(0, event.detail.indexOf("\\n"));
      document.dispatchEvent(new CustomEvent("webshell-ipc-answer", {detail: id + "\\n-"}));
    };
    document.addEventListener("webshell-ipc-call", dropOwnCall, true);
    const dropped = window.__WEBSHELL_IPC__.invoke("shell_ping", {});
    document.removeEventListener("webshell-ipc-call", dropOwnCall, true);
    await report("dropped", await Promise.race([dropped.then(() => "answered", () => "failed"),
                                                sleep(1500).then(() => "no answer")]));
    await report("ping", await outcome(window.__WEBSHELL_IPC__.invoke("shell_ping", {})));
    """
    with PageRun(tmp_path, script) as run:
        assert run.report("raw") == "dropped"
        assert run.report("dropped") == "no answer"
        assert run.report("ping") == {"ok": "pong"}
        assert run.shell.stderr_lines() == ['[webshell] IPC call of "shell_ping" with a wrong key dropped']


# A call with a large body, and a ping sent right behind it. The body is made before the clock starts
# (the key is read off the page script's first call), so that what is timed is the shell's work.
LARGE_BODY_SCRIPT = RAW_CALL_HELPERS + """
const ipc = window.__WEBSHELL_IPC__;
const key = await keyOfOwnCalls();
const body = JSON.stringify({pad: "x".repeat(%(bytes)d)});
const started = performance.now();
const large = rawCall(key, body, 60000).then(answerOutcome);
const ping = await outcome(ipc.invoke("shell_ping", {}));
const pingMs = performance.now() - started;
const answer = await large;
const largeMs = performance.now() - started;
await report("large", {answer: answer, ping: ping, ping_ms: pingMs, large_ms: largeMs});
"""


def large_body_run(tmp_path, bytes):
    with PageRun(tmp_path, LARGE_BODY_SCRIPT % {"bytes": bytes}) as run:
        result = run.report("large", timeout=60)
        print(f"body of {bytes / MIB:.0f} MiB: {result}")
        return result


@pytest.mark.parametrize("mib, answer, ping_ms_limit", [
    (65, {"error": "IPC request body of shell_ping is larger than 67108864 bytes"}, 1500),  # refused
    (50, {"ok": "pong"}, 3000),                                                             # answered
], ids=["over-the-limit", "under-the-limit"])
def test_a_large_body_is_answered_or_refused_without_freezing_the_windows(tmp_path, mib, answer, ping_ms_limit):
    result = large_body_run(tmp_path, mib * MIB)
    assert result["answer"] == answer
    assert result["ping"] == {"ok": "pong"}
    # An unoptimised sanitizer build parses many times slower; there only the answers count.
    if not SANITIZED:
        assert result["ping_ms"] < ping_ms_limit, result


# A body nested deep, written as text so that the page's own JSON functions never walk it, sent as an
# `emit` to a listener of the page itself or as a plain command. Writing an emitted payload out to the
# listening pages walks it once per level: one nested far enough used to take the shell down.
NESTED_BODY_SCRIPT = RAW_CALL_HELPERS + """
const key = await keyOfOwnCalls();
const [open, close] = %(shape)s === "arrays" ? ["[", "]"] : ['{"a":', "}"];
const payload = open.repeat(%(levels)d) + "1" + close.repeat(%(levels)d);
let heard = null;
await api.event.listen("deep", (event) => {
  let depth = 0;
  for (let value = event.payload; typeof value === "object"; value = Array.isArray(value) ? value[0] : value.a) depth++;
  heard = depth;
});
const emit = %(command)s === "emit";
const body = emit ? '{"event":"deep","payload":' + payload + "}" : payload;
const answer = answerOutcome(await rawCall(key, body, 20000, emit ? "/plugin%%3Aevent%%7Cemit" : "/shell_ping"));
for (let waited = 0; waited < 1500 && heard === null; waited += 100) await sleep(100);
const ping = await outcome(window.__WEBSHELL_IPC__.invoke("shell_ping", {}));
await report("nested", {answer: answer, heard: heard, ping: ping});
"""
UNDER_THE_LIMIT = 500
FAR_OVER_THE_LIMIT = 100000


@pytest.mark.parametrize("command, answer, heard", [
    ("emit", {"ok": None}, UNDER_THE_LIMIT),
    ("emit", {"error": "IPC request body of plugin:event|emit is nested deeper than 512 levels"}, None),
    ("shell_ping", {"ok": "pong"}, None),
    ("shell_ping", {"error": "IPC request body of shell_ping is nested deeper than 512 levels"}, None),
], ids=["emit-under", "emit-over", "command-under", "command-over"])
@pytest.mark.parametrize("shape", ["arrays", "objects"])
def test_a_deeply_nested_body_is_refused_and_the_shell_keeps_serving(tmp_path, shape, command, answer, heard):
    levels = FAR_OVER_THE_LIMIT if "error" in answer else UNDER_THE_LIMIT
    script = NESTED_BODY_SCRIPT % {"shape": json.dumps(shape), "levels": levels, "command": json.dumps(command)}
    with PageRun(tmp_path, script) as run:
        assert run.report("nested", timeout=40) == {"answer": answer, "heard": heard, "ping": {"ok": "pong"}}
        assert run.shell.process.poll() is None


# A text with a lone surrogate, as a page's JSON.stringify escapes it or as a page may send it raw,
# in a call of each kind: an event to the page's own listener, a menu, a notification. The text must
# arrive with U+FFFD in the surrogate's place, and the rest of the arguments with it. A body that is
# not JSON (the same, cut short) is refused, and nothing runs.
LONE_SURROGATE_SCRIPT = RAW_CALL_HELPERS + r"""
const key = await keyOfOwnCalls();
const kind = %(kind)s, command = %(command)s;
const text = "Save " + (kind === "escaped" ? "\\ud83d" : "\ud83d");
const calls = {
  emit: ["/plugin%%3Aevent%%7Cemit", '{"event":"lone","payload":"' + text + '"}'],
  "menu new": ["/plugin%%3Amenu%%7Cnew", '{"items":[{"text":"' + text + '"},{"text":"Quit"}]}'],
  shell_notify: ["/shell_notify", '{"title":"' + text + '","body":"b"}'],
};
const [path, body] = calls[command];
const heard = [];
await api.event.listen("lone", (event) => heard.push(event.payload));
const answer = answerOutcome(await rawCall(key, kind === "not JSON" ? body.slice(0, -1) : body, 20000, path));
await sleep(500);
const items = command === "menu new" && "ok" in answer ? (await api.menu.items(answer.ok)).map((item) => item.text) : null;
await report("lone", {answer: answer, heard: heard, items: items});
"""
REPLACED = "Save \ufffd"
COMMAND_NAMES = {"emit": "plugin:event|emit", "menu new": "plugin:menu|new", "shell_notify": "shell_notify"}


@pytest.mark.parametrize("kind", ["escaped", "raw", "not JSON"])
@pytest.mark.parametrize("command", ["emit", "menu new", "shell_notify"])
def test_a_lone_surrogate_arrives_as_a_replacement_and_a_body_that_is_not_json_runs_nothing(
        tmp_path, notification_daemon, command, kind):
    script = LONE_SURROGATE_SCRIPT % {"kind": json.dumps(kind), "command": json.dumps(command)}
    with PageRun(tmp_path, script) as run:
        result = run.report("lone")
    answer, heard, items = result["answer"], result["heard"], result["items"]
    notified = [call[3] for call in method_calls(notification_daemon, "Notify")]
    if kind == "not JSON":
        refused = {"error": f"IPC request body of {COMMAND_NAMES[command]} is not JSON"}
        assert (answer, heard, items, notified) == (refused, [], None, [])
    elif command == "emit":
        assert (answer, heard) == ({"ok": None}, [REPLACED])
    elif command == "menu new":
        assert isinstance(answer["ok"], int) and items == [REPLACED, "Quit"]
    else:
        assert (answer, notified) == ({"ok": None}, [REPLACED])


# ==== the web process of a window killed ==========================================================
# The kernel's page for these tests: one flat colour, so that a screenshot tells it from the shell's
# black-on-white error page.
PAGE_COLOUR = (0x20, 0x40, 0x80)
FLAT_PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>TORVELIN</title></head>"
        "<body style='background: #204080; margin: 0'></body></html>")

MAIN_PAGE_REQUEST = "GET /?shell_token="
RELOADING = "[shell] web process of window main ended (crashed) \u2014 reloading"
GIVING_UP = ("[shell] web process of window main ended (crashed), 3 times within 30s "
             "\u2014 showing an error page")


def web_processes(shell):
    """The live web processes the shell started (one per window)."""
    found = []
    for pid in descendants(shell.process.pid):
        try:
            program = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0", 1)[0]
        except OSError:
            continue
        if program.endswith(b"/WebKitWebProcess") and pid_alive(pid):
            found.append(pid)
    return found


def wait_loaded(shell, documents):
    """Waits until `documents` documents of the main window have run the bridge (its probe reached
    the kernel), and returns the one live web process."""
    wait_until(lambda: kernel_log_count(shell, "bridge_ipc=ok") >= documents, 20,
               what=f"bridge probe #{documents}")
    return wait_until(lambda: len(web_processes(shell)) == 1 and web_processes(shell)[0], 10,
                      what="one web process")


def screen_colours(window_id):
    """How many pixels of the window are the page's colour, white, and dark (text)."""
    ppm = subprocess.run(["import", "-window", window_id, "-depth", "8", "ppm:-"], capture_output=True, timeout=20,
                         check=True).stdout
    # Exactly one white-space byte ends the header: the first pixel may begin with another.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    width, height, pixels = header[1], header[2], ppm[header.end():]
    counts = {"page": 0, "white": 0, "dark": 0}
    for index in range(0, int(width) * int(height) * 3, 3):
        pixel = tuple(pixels[index:index + 3])
        if pixel == PAGE_COLOUR:
            counts["page"] += 1
        elif min(pixel) >= 0xf0:
            counts["white"] += 1
        elif max(pixel) <= 0x60:
            counts["dark"] += 1
    counts["all"] = int(width) * int(height)
    return counts


def shell_on_test_page(tmp_path):
    page = tmp_path / "page.html"
    page.write_text(FLAT_PAGE)
    return Shell(kernel_dir=make_kernel_dir(tmp_path, extra_env={"TORVELIN_TEST_PAGE": str(page)}))


def kill_web_process(pid):
    os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not pid_alive(pid), 10, what="the web process to end")


def test_killed_web_process_reloads_the_page_with_its_scripts(tmp_path):
    with shell_on_test_page(tmp_path) as shell:
        shell.start()
        window = wait_window(TITLE)
        kill_web_process(wait_loaded(shell, 1))
        # The kernel serves the page again, and the bridge is injected into the new document.
        wait_loaded(shell, 2)
        assert kernel_log_count(shell, MAIN_PAGE_REQUEST) == 2
        assert screen_colours(window)["page"] > 0.9 * screen_colours(window)["all"]
        assert shell.stderr_lines() == [RELOADING]
        close_window(window)
        assert shell.wait_exit(timeout=40) == 0


def test_web_process_dying_three_times_in_30s_shows_an_error_page(tmp_path):
    with shell_on_test_page(tmp_path) as shell:
        shell.start()
        window = wait_window(TITLE)
        kernel_pid = wait_until(shell.runtime_info, 10, what="runtime.json")["pid"]
        for documents in (1, 2):
            kill_web_process(wait_loaded(shell, documents))
        kill_web_process(wait_loaded(shell, 3))
        shell.wait_stderr(GIVING_UP, timeout=10)
        # The kernel is not asked for the page again: the window shows a few lines of dark text on
        # white in its place.
        def error_page_shown():
            colours = screen_colours(window)
            return colours["page"] == 0 and colours["white"] > 0.9 * colours["all"] and colours["dark"] > 500
        wait_until(error_page_shown, 10, interval=0.5, what="the error page")
        assert kernel_log_count(shell, MAIN_PAGE_REQUEST) == 3
        assert shell.stderr_lines() == [RELOADING, RELOADING, GIVING_UP]

        close_window(window)
        assert shell.wait_exit(timeout=40) == 0
        assert not pid_alive(kernel_pid)
        assert shell.stderr_lines()[3] == EXIT_REQUESTED
        assert shell.stderr_lines()[-1] == EXIT_EVENT
