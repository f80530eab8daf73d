"""Hostile IPC traffic from the main window's page: the shell must neither keep nor freeze on it.

Memory is the shell process's own (the UI process), read from /proc; the web process is its child
and is not counted.
"""
from pathlib import Path

from harness import wait_until
from pages import PageRun

WRONG_KEY_LINE = "with a wrong key dropped"
MIB = 1024 * 1024

# Calls sent the way the shell's page script sends one, with any key and body: `rawCall` settles with
# the answer's detail, "dropped" for an answer without a value, or "no answer".
RAW_CALL_HELPERS = """
let rawCallId = 1000;
function rawCall(key, body, timeoutMs = 20000) {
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
        {detail: [id, key, "/shell_ping", body].join("\\n")}));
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


def test_a_body_over_the_limit_is_refused_and_the_windows_stay_responsive(tmp_path):
    result = large_body_run(tmp_path, 65 * MIB)
    assert result["answer"] == {"error": "IPC request body of shell_ping is larger than 67108864 bytes"}
    assert result["ping"] == {"ok": "pong"}
    assert result["ping_ms"] < 1500, result


def test_a_large_body_under_the_limit_is_answered_without_freezing_the_windows(tmp_path):
    result = large_body_run(tmp_path, 50 * MIB)
    assert result["answer"] == {"ok": "pong"} and result["ping"] == {"ok": "pong"}
    assert result["ping_ms"] < 3000, result
