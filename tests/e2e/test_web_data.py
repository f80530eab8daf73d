"""Cookies that the kernel's pages set persistently outlive the launch, however it ends; session
cookies end with it.

The main page reports the cookies it finds, then sets a persistent cookie (a day's max-age) and a
session cookie and reports that it did. The next launch, on the same data directory, reads them.
Cookies do not depend on the port, so a relaunch whose kernel got another port sees them too.
"""
import re
import signal
import sqlite3

import pytest

from harness import Shell, close_window, make_kernel_dir, wait_until, wait_window

IDENTIFIER = "com.torvelin.desktop"

COOKIE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>cookies</title></head><body><script>
function report(text) {
  return fetch("/api/test/report", { method: "POST", body: text });
}
report("found [" + document.cookie + "]").then(function () {
  document.cookie = "kept=day; max-age=86400; path=/";
  document.cookie = "session=launch; path=/";
  return report("stored");
});
</script></body></html>
"""


def end_by_closing(shell, window):
    close_window(window)
    assert shell.wait_exit(timeout=40) == 0


def end_by_signal(signum):
    def end(shell, window):
        shell.process.send_signal(signum)
        shell.wait_exit(timeout=40)
    return end


class Launches:
    """Launches of the shell, each with a config home of its own, that share one data directory."""

    def __init__(self, directory):
        page = directory / "cookies.html"
        page.write_text(COOKIE_PAGE)
        self.kernel_dir = make_kernel_dir(directory)
        self.data_home = directory / "data"
        self.env = {"TORVELIN_TEST_PAGE": str(page), "XDG_DATA_HOME": str(self.data_home)}

    def launch(self, end):
        """One launch until the page has stored its cookies, ended by `end`; what the page found."""
        with Shell(kernel_dir=self.kernel_dir, env=self.env) as shell:
            shell.start()
            window = wait_window("TORVELIN")
            wait_until(lambda: "stored" in page_reports(shell), 30, what="the cookies stored")
            end(shell, window)
            return page_reports(shell)[0]


def page_reports(shell):
    try:
        text = (shell.config_home / "kernel.log").read_text(errors="replace")
    except OSError:
        return []
    return re.findall(r"^test-report (.*)$", text, re.MULTILINE)


@pytest.mark.parametrize("end", [end_by_closing, end_by_signal(signal.SIGTERM), end_by_signal(signal.SIGKILL)],
                         ids=["closed", "SIGTERM", "SIGKILL"])
def test_persistent_cookie_outlives_the_launch_and_a_session_cookie_does_not(tmp_path, end):
    launches = Launches(tmp_path)
    assert launches.launch(end) == "found []"
    assert launches.launch(end_by_closing) == "found [kept=day]"
    # The cookies are kept with the rest of the web views' data.
    store = launches.data_home / IDENTIFIER / "cookies.sqlite"
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
        assert [name for (name,) in db.execute("select name from moz_cookies")] == ["kept"]
