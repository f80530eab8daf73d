"""A page in the main window that runs a test's script and hands each result back.

The page is served by the test kernel in place of its main page; every `report(step, value)` becomes
a "test-report" line in kernel.log, which the test reads.
"""
import json
import textwrap

from harness import Shell, find_windows, make_kernel_dir, wait_until, wait_window

MAIN_TITLE = "TORVELIN"

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>TORVELIN</title></head>
<body>
%(body)s
<script>
function report(step, value) {
  return fetch("/api/test/report", { method: "POST", body: JSON.stringify({ step: step, value: value }) });
}
// A call's outcome as data: {ok: value} or {error: text}.
function outcome(promise) {
  return Promise.resolve(promise).then(function (value) {
    return { ok: value === undefined ? null : value };
  }, function (error) {
    return { error: String(error) };
  });
}
function sleep(ms) {
  return new Promise(function (done) { setTimeout(done, ms); });
}
var shell = window.__TORVELIN_SHELL__, api = window.__WEBSHELL__;
(async function () {
%(script)s
})().catch(function (error) { report("crash", String(error && error.stack || error)); });
</script>
</body></html>
"""


class PageRun:
    """A shell whose main window shows `script` (the body of an async function) in a page."""

    def __init__(self, tmp_path, script, body="", env=None, cwd=None):
        page = tmp_path / "page.html"
        page.write_text(PAGE % {"body": body, "script": textwrap.indent(textwrap.dedent(script), "  ")},
                        encoding="utf-8")
        kernel_dir = make_kernel_dir(tmp_path, extra_env={"TORVELIN_TEST_PAGE": str(page)})
        self.shell = Shell(kernel_dir=kernel_dir, env=env, cwd=cwd)

    def __enter__(self):
        self.shell.start()
        self.main_window = wait_window(MAIN_TITLE)
        return self

    def __exit__(self, *exc):
        self.shell.__exit__(*exc)

    def reports(self):
        log = self.shell.config_home / "kernel.log"
        text = log.read_text(errors="replace") if log.exists() else ""
        found = {}
        # Only "\n" ends a line: a payload may hold U+2028, which splitlines() would break at.
        for line in text.split("\n"):
            if line.startswith("test-report "):
                entry = json.loads(line[len("test-report "):])
                found[entry["step"]] = entry["value"]
        return found

    def report(self, step, timeout=30):
        def reported():
            found = self.reports()
            if "crash" in found:
                raise AssertionError("page script failed: " + found["crash"])
            return step in found

        try:
            wait_until(reported, timeout, what=f"page report {step!r}")
        except TimeoutError:
            print(self.shell.stderr())
            raise
        return self.reports()[step]

    def other_window(self, title, timeout=20):
        """A window titled `title` that is not the main window (a dialog with the main window's title)."""
        def found():
            return [w for w in find_windows(title) if w != self.main_window]

        return wait_until(found, timeout, what=f"dialog {title!r}")[0]
