"""A window whose web process dies: the page is reloaded with its scripts, and a page that keeps
dying is replaced by an error page instead of being reloaded for ever."""
import os
import re
import signal
import subprocess
from pathlib import Path

from harness import Shell, close_window, descendants, make_kernel_dir, pid_alive, wait_until, wait_window

# The kernel's page for these tests: one flat colour, so that a screenshot tells it from the shell's
# black-on-white error page.
PAGE_COLOUR = (0x20, 0x40, 0x80)
PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>TORVELIN</title></head>"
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


def kernel_log_count(shell, start):
    """The number of kernel.log lines that begin with `start`."""
    log = shell.config_home / "kernel.log"
    lines = log.read_text(errors="replace").split("\n") if log.exists() else []
    return sum(1 for line in lines if line.startswith(start))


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
    page.write_text(PAGE)
    return Shell(kernel_dir=make_kernel_dir(tmp_path, extra_env={"TORVELIN_TEST_PAGE": str(page)}))


def kill_web_process(pid):
    os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not pid_alive(pid), 10, what="the web process to end")


def test_killed_web_process_reloads_the_page_with_its_scripts(tmp_path):
    with shell_on_test_page(tmp_path) as shell:
        shell.start()
        window = wait_window("TORVELIN")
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
        window = wait_window("TORVELIN")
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
        assert shell.stderr_lines()[3] == ("[shell] exit requested \u2014 shutting down kernel "
                                           "(SIGINT \u2192 close-flush)")
        assert shell.stderr_lines()[-1] == "[shell] exit \u2014 ensuring kernel shutdown"
