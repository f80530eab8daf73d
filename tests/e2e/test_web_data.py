"""What the kernel's pages store (cookies above all, a login among them) outlives the launch, and is
the user's alone.

The main page reports the cookies it finds, then sets a persistent cookie (a day's max-age) and a
session cookie and reports that it did. The next launch, on the same data directory, reads them.
Cookies do not depend on the port, so a relaunch whose kernel got another port sees them too.

The web engine makes its folders and files with the process's umask, so under the usual 022 anyone on
the machine could read them; the shell makes the web data and cache folders 0700 first, and keeps
kernel.log 0600.
"""
import os
import re
import signal
import sqlite3
import stat
import subprocess

import pytest

from harness import SOURCE_DIR, Shell, close_window, make_kernel_dir, wait_until, wait_window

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


def usual_umask():
    os.umask(0o022)


class Launches:
    """Launches of the shell that share one data home, cache home and config home, as a user's do,
    each under the usual umask."""

    def __init__(self, directory):
        page = directory / "cookies.html"
        page.write_text(COOKIE_PAGE)
        self.kernel_dir = make_kernel_dir(directory)
        self.data_home = directory / "data"
        self.cache_home = directory / "cache"
        self.config_home = directory / "config"
        self.config_home.mkdir()  # as an earlier run of the kernel would have
        self.env = {"TORVELIN_TEST_PAGE": str(page), "XDG_DATA_HOME": str(self.data_home),
                    "XDG_CACHE_HOME": str(self.cache_home), "TORVELIN_CONFIG_HOME": str(self.config_home)}
        self.stderr = ""

    def reports(self):
        try:
            text = (self.config_home / "kernel.log").read_text(errors="replace")
        except OSError:
            return []
        return re.findall(r"^test-report (.*)$", text, re.MULTILINE)

    def launch(self, end):
        """One launch until the page has stored its cookies, ended by `end`; what the page found."""
        stored = self.reports().count("stored")
        with Shell(kernel_dir=self.kernel_dir, env=self.env) as shell:
            shell.start(preexec_fn=usual_umask)
            window = wait_window("TORVELIN")
            wait_until(lambda: self.reports().count("stored") > stored, 30, what="the cookies stored")
            end(shell, window)
            self.stderr = shell.stderr()
        return [report for report in self.reports() if report.startswith("found ")][-1]

    def cookie_store(self):
        return self.data_home / IDENTIFIER / "cookies.sqlite"


def stored_cookies(store):
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
        return [name for (name,) in db.execute("select name from moz_cookies")]


@pytest.mark.parametrize("end", [end_by_closing, end_by_signal(signal.SIGTERM), end_by_signal(signal.SIGKILL)],
                         ids=["closed", "SIGTERM", "SIGKILL"])
def test_persistent_cookie_outlives_the_launch_and_a_session_cookie_does_not(tmp_path, end):
    launches = Launches(tmp_path)
    assert launches.launch(end) == "found []"
    assert launches.launch(end_by_closing) == "found [kept=day]"
    # The cookies are kept with the rest of the web views' data.
    assert stored_cookies(launches.cookie_store()) == ["kept"]


# ---- private to the user -----------------------------------------------------------------------
# What an earlier launch (or the user) left behind; each returns the folder the data should end up
# in, and its mode there.

def nothing_yet(launches, tmp_path):
    return launches.data_home / IDENTIFIER, 0o700


def left_readable_by_all(launches, tmp_path):
    for home in (launches.data_home, launches.cache_home):
        (home / IDENTIFIER).mkdir(parents=True)
        (home / IDENTIFIER).chmod(0o755)
    log = launches.config_home / "kernel.log"
    log.write_text("earlier\n")
    log.chmod(0o644)
    return launches.data_home / IDENTIFIER, 0o700


def data_folder_linked_elsewhere(launches, tmp_path):
    # The user's choice: the link stays, and the folder it names keeps its mode.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    elsewhere.chmod(0o755)
    launches.data_home.mkdir()
    (launches.data_home / IDENTIFIER).symlink_to(elsewhere)
    return elsewhere, 0o755


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


@pytest.mark.parametrize("earlier", [nothing_yet, left_readable_by_all, data_folder_linked_elsewhere],
                         ids=["fresh", "left-readable", "data-folder-a-symlink"])
def test_what_pages_store_and_the_kernel_log_are_the_users_alone(tmp_path, earlier):
    launches = Launches(tmp_path)
    data_folder, data_mode = earlier(launches, tmp_path)
    assert launches.launch(end_by_closing) == "found []"

    assert mode_of(data_folder) == data_mode
    assert mode_of(launches.cache_home / IDENTIFIER) == 0o700
    assert mode_of(launches.config_home / "kernel.log") == 0o600
    assert (launches.config_home / "kernel.log").read_text().startswith(
        "earlier\n" if earlier is left_readable_by_all else "[kernel] serving on ")
    assert stored_cookies(data_folder / "cookies.sqlite") == ["kept"]
    # No warning: every folder was made private, or left as the user chose.
    assert "could not make" not in launches.stderr

    assert launches.launch(end_by_closing) == "found [kept=day]"
    assert "could not make" not in launches.stderr


def test_the_development_kernel_makes_its_config_home_private(tmp_path):
    # Made on the first run: only the config home itself is private, the folders above it keep the umask.
    config = tmp_path / "xdg-config"
    env = dict(os.environ, TORVELIN_SHELL="webkitgtk", TORVELIN_SHELL_TOKEN="t", TORVELIN_PORT="",
               XDG_CONFIG_HOME=str(config))
    env.pop("TORVELIN_CONFIG_HOME", None)
    kernel = SOURCE_DIR / "kernel" / "torvelin_kernel.py"
    with subprocess.Popen(["/usr/bin/python3", str(kernel)], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, preexec_fn=usual_umask) as process:
        try:
            assert process.stdout.readline().startswith(b"[kernel] serving on ")
            assert mode_of(config / "TORVELIN") == 0o700
            assert mode_of(config) == 0o755
            assert mode_of(config / "TORVELIN" / "runtime.json") == 0o600
        finally:
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=10)
