"""Hostile IPC traffic from the main window's page: the shell must neither keep nor freeze on it.

Memory is the shell process's own (the UI process), read from /proc; the web process is its child
and is not counted.
"""
from pathlib import Path

from harness import wait_until
from pages import PageRun

WRONG_KEY_LINE = "with a wrong key dropped"
MIB = 1024 * 1024

# Raw calls with a key that is not the shell's: each must be dropped at once, whatever its size.
WRONG_KEY_HELPERS = """
const WRONG_KEY = "0".repeat(32);
function padded(bytes) { return JSON.stringify({pad: "x".repeat(bytes - 10)}); }
function wrongKeyCalls(count, body) {
  const calls = [];
  for (let i = 0; i < count; i++)
    calls.push(fetch("webshell-ipc://localhost/shell_ping", {method: "POST", body: body,
        headers: {"Content-Type": "application/json", "X-Webshell-Ipc-Key": WRONG_KEY}}).then(
        () => "answered", () => "failed"));
  return calls;
}
"""


def shell_memory_mib(pid):
    """The Rss and Pss of a process, in MiB."""
    found = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("Rss", "Pss"):
            found[name] = int(rest.split()[0]) / 1024
    return found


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
        # 1,000 calls of 256 KiB: a shell that kept them would have grown by 250 MiB.
        assert after["Rss"] - before["Rss"] < 48, (before, after)
        assert after["Pss"] - before["Pss"] < 48, (before, after)


def test_the_shells_page_script_leaves_a_dropped_call_pending(tmp_path):
    # The page swaps the key on its way out: the shell drops the call, and the promise never settles.
    script = """
    const realFetch = window.fetch;
    window.fetch = (url, init) => {
      init.headers["X-Webshell-Ipc-Key"] = "f".repeat(32);
      return realFetch(url, init);
    };
    const dropped = window.__WEBSHELL_IPC__.invoke("shell_ping", {});
    window.fetch = realFetch;
    await report("dropped", await Promise.race([dropped.then(() => "answered", () => "failed"),
                                                sleep(1500).then(() => "no answer")]));
    await report("ping", await outcome(window.__WEBSHELL_IPC__.invoke("shell_ping", {})));
    """
    with PageRun(tmp_path, script) as run:
        assert run.report("dropped") == "no answer"
        assert run.report("ping") == {"ok": "pong"}
        assert run.shell.stderr_lines() == ['[webshell] IPC call of "shell_ping" with a wrong key dropped']


# A call with a large body, and a ping sent right behind it. The body is made before the clock starts
# (the key is read off the page script's first call), so that what is timed is the shell's work.
LARGE_BODY_SCRIPT = """
const ipc = window.__WEBSHELL_IPC__;
const realFetch = window.fetch;
let key = null;
window.fetch = (url, init) => { key = init.headers["X-Webshell-Ipc-Key"]; return realFetch(url, init); };
await ipc.invoke("shell_ping", {});
window.fetch = realFetch;
const body = JSON.stringify({pad: "x".repeat(%(bytes)d)});
const started = performance.now();
const large = outcome(fetch("webshell-ipc://localhost/shell_ping", {method: "POST", body: body,
    headers: {"Content-Type": "application/json", "X-Webshell-Ipc-Key": key}}).then(async (response) => {
  const value = await response.json();
  if (!response.ok) throw value;
  return value;
}));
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


def test_a_body_over_the_limit_is_refused_and_the_windows_stay_responsive(tmp_path):
    result = large_body_run(tmp_path, 65 * MIB)
    assert result["answer"] == {"error": "IPC request body of shell_ping is larger than 67108864 bytes"}
    assert result["ping"] == {"ok": "pong"}
    assert result["ping_ms"] < 1500, result


def test_a_large_body_under_the_limit_is_answered_without_freezing_the_windows(tmp_path):
    result = large_body_run(tmp_path, 50 * MIB)
    assert result["answer"] == {"ok": "pong"} and result["ping"] == {"ok": "pong"}
    assert result["ping_ms"] < 3000, result
