"""The kernel from launch to exit: ports, handshake, the main window, watching and stopping."""
import fcntl
import json
import os
import pty
import re
import select
import signal
import socket
import termios
import threading
import time
from pathlib import Path

import pytest

from harness import (KERNELS, Shell, close_window, find_windows, make_kernel_dir, pid_alive, press_key, wait_until,
                     wait_window, window_geometry, xdotool, xprop)

EXIT_REQUESTED = "[shell] exit requested \u2014 shutting down kernel (SIGINT \u2192 close-flush)"
EXIT_EVENT = "[shell] exit \u2014 ensuring kernel shutdown"
FATAL_TITLE = "TORVELIN could not start"
PORTS = range(42131, 42140)


def sigint_line(pid):
    return f"[shell] SIGINT \u2192 kernel {pid} (close-flush)"


def exited_after(line):
    return re.fullmatch(r"\[shell\] kernel exited after (\d+\.\d)s", line)


def window_box(window_id):
    """A window's position on the screen and its size: x, y, width, height."""
    out = xdotool("getwindowgeometry", "--shell", window_id)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def hold_port(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    return listener


def _bindable(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def test_launch_window_close_stops_kernel_and_exits_0(tmp_path):
    with Shell(kernel_dir=make_kernel_dir(tmp_path)) as shell:
        shell.start()
        window = wait_window("TORVELIN")
        info = wait_until(shell.runtime_info, 10, what="runtime.json")
        kernel_pid = info["pid"]
        assert window_geometry(window) == (1280, 860)
        assert "program specified minimum size: 720 by 480" in xprop(window, "WM_NORMAL_HINTS")
        assert "Icon (32 x 32)" in xprop(window, "_NET_WM_ICON")  # the context's default icon
        assert pid_alive(kernel_pid)
        log = shell.config_home / "kernel.log"
        wait_until(lambda: "GET /?shell_token=" in log.read_text(), 10, what="the main page's request")

        close_window(window)
        assert shell.wait_exit(timeout=40) == 0
        lines = shell.stderr_lines()
        assert lines[:2] == [EXIT_REQUESTED, sigint_line(kernel_pid)]
        assert exited_after(lines[2]) and float(exited_after(lines[2]).group(1)) < 5
        assert lines[3:] == [EXIT_EVENT]
        assert not pid_alive(kernel_pid)
        assert "[kernel] stopped" in log.read_text()
        assert info["shell_token"] not in log.read_text()  # the token never reaches a log line


def test_held_port_is_skipped_silently(tmp_path):
    free = [port for port in PORTS if _bindable(port)]
    if len(free) < 2:
        pytest.skip("the fixed ports are taken by something else")
    report = tmp_path / "report.json"
    listener = hold_port(free[0])
    try:
        kernel = make_kernel_dir(tmp_path, "report-env", {"TORVELIN_TEST_REPORT": str(report)})
        with Shell(kernel_dir=kernel) as shell:
            shell.start()
            wait_window("TORVELIN")
            env = json.loads(wait_until(lambda: report.exists() and report.read_text(), 10, what="report"))["env"]
            assert env["TORVELIN_PORT"] == str(free[1])
            assert env["TORVELIN_SHELL"] == "webkitgtk"
            assert env["PYTHONUNBUFFERED"] == "1"
            assert shell.stderr_lines() == []
    finally:
        listener.close()


def make_direct_kernel_dir(parent, mode):
    """A kernel directory whose torvelin-kernel is a Python script run by the interpreter itself: no
    shell in between rebuilds (and so tidies) the environment the kernel was given."""
    kernel_dir = Path(parent) / f"kernel-direct-{mode}"
    kernel_dir.mkdir(parents=True)
    exe = kernel_dir / "torvelin-kernel"
    exe.write_text("#!/usr/bin/python3\n"
                   "import os, runpy, sys\n"
                   f"os.environ['TORVELIN_TEST_KERNEL_MODE'] = {mode!r}\n"
                   f"sys.path.insert(0, {str(KERNELS)!r})\n"
                   f"runpy.run_path({str(KERNELS / 'test_kernel.py')!r}, run_name='__main__')\n")
    exe.chmod(0o755)
    return kernel_dir


def test_inherited_kernel_variables_are_replaced_not_doubled(tmp_path):
    if not any(_bindable(port) for port in PORTS):
        pytest.skip("every fixed port is taken by something else")
    report = tmp_path / "report.json"
    # The report is written before the kernel binds, so the inherited port need not be usable.
    inherited = {"TORVELIN_SHELL": "inherited", "TORVELIN_SHELL_TOKEN": "f" * 64, "TORVELIN_PORT": "1",
                 "PYTHONUNBUFFERED": "0"}
    with Shell(kernel_dir=make_direct_kernel_dir(tmp_path, "report-env"),
               env={**inherited, "TORVELIN_TEST_REPORT": str(report)}) as shell:
        shell.start()
        environ = json.loads(wait_until(lambda: report.exists() and report.read_text(), 10, what="report"))["environ"]
        given = {}
        for name, value in environ:
            given.setdefault(name, []).append(value)
        # One entry each, the shell's: of two entries of one name, a process may read either.
        for name in inherited:
            assert len(given[name]) == 1, (name, given[name])
        assert given["TORVELIN_SHELL"] == ["webkitgtk"]
        assert given["PYTHONUNBUFFERED"] == ["1"]
        token = given["TORVELIN_SHELL_TOKEN"][0]
        assert token != inherited["TORVELIN_SHELL_TOKEN"] and re.fullmatch("[0-9a-f]{64}", token)
        assert int(given["TORVELIN_PORT"][0]) in PORTS


# An empty TORVELIN_KERNEL_DIR names the working directory, where the kernel must then also run.
@pytest.mark.parametrize("named_as", ["absolute", "empty"])
def test_kernel_gets_only_standard_streams_and_default_sigint(tmp_path, named_as):
    report = tmp_path / "report.json"
    kernel = make_kernel_dir(tmp_path, "report-env", {"TORVELIN_TEST_REPORT": str(report)})
    with Shell(kernel_dir=kernel if named_as == "absolute" else "", cwd=kernel) as shell:
        # The shell itself starts with SIGINT ignored; the kernel must not inherit that.
        shell.start(preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        wait_window("TORVELIN")
        data = json.loads(wait_until(lambda: report.exists() and report.read_text(), 10, what="report"))
        assert sorted(data["fds"]) == [0, 1, 2]
        assert data["sigint_ignored"] is False
        assert data["cwd"] == str(kernel)
        assert len(data["env"]["TORVELIN_SHELL_TOKEN"]) == 64


class HeldPorts:
    """Notes each fixed port that some socket holds while the block runs, from the kernel's socket
    tables: unlike a test bind, reading them takes no port from the shell."""

    def __init__(self):
        self.seen = set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self._sample()
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=5)
        self._sample()

    def _watch(self):
        while not self._stop.wait(0.002):
            self._sample()

    def _sample(self):
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                rows = Path(table).read_text().splitlines()[1:]
            except OSError:
                continue
            for row in rows:
                fields = row.split()
                port = int(fields[1].rsplit(":", 1)[1], 16)
                if port in PORTS and fields[3] != "06":  # a socket in TIME_WAIT does not stop a bind
                    self.seen.add(port)


def test_kernel_exiting_on_every_port_is_fatal_with_its_tail(tmp_path):
    # Ports that other programs hold are skipped without a word, so the walk is judged by the ports
    # it launched on: ascending, each reported, and missing only ports seen held meanwhile.
    with Shell(kernel_dir=make_kernel_dir(tmp_path, "exit-at-once")) as shell:
        with HeldPorts() as held:
            shell.start()
            dialog = wait_window(FATAL_TITLE, timeout=60)
        lines = shell.stderr_lines()
        walked = [int(port) for port in re.findall(r"^\[shell\] port Some\((\d+)\) unavailable \u2014 trying next$",
                                                  shell.stderr(), re.MULTILINE)]
        assert walked == sorted(set(walked)) and set(walked) <= set(PORTS), walked
        assert set(PORTS) - set(walked) <= held.seen, (walked, held.seen)
        # Each failed launch is stopped first: already collected, it gets no SIGINT.
        expected = []
        for port in walked:
            expected += ["[shell] kernel exited after 0.0s", f"[shell] port Some({port}) unavailable \u2014 trying next"]
        expected.append("[shell] kernel exited after 0.0s")
        assert lines[:len(expected)] == expected
        fatal = "\n".join(lines[len(expected):])
        assert fatal.startswith("[torvelin-shell] FATAL: Kernel startup failed: "
                                "kernel exited during startup (exit status: 3).\n\n")
        # The tail holds the output of every launch, the launch without a port last.
        assert re.findall(r"boom on port (\w+)", fatal) == [str(port) for port in walked] + ["None"]
        press_key(dialog)
        assert shell.wait_exit(timeout=30) == 1


def test_stale_runtime_file_is_ignored(tmp_path):
    # The kernel's foreign records (the shell's pid with the right token, then its own pid with the
    # token in upper case) name a decoy's port: a record taken for this launch's sends the main page
    # there instead of to the kernel.
    with socket.create_server(("127.0.0.1", 0)) as decoy:
        kernel = make_kernel_dir(tmp_path, "stale", {"TORVELIN_TEST_FOREIGN_PORT": decoy.getsockname()[1]})
        with Shell(kernel_dir=kernel) as shell:
            (shell.config_home / "runtime.json").write_text(
                json.dumps({"port": 1, "pid": 1, "shell_token": "0" * 64}))
            shell.start()
            wait_window("TORVELIN")
            log = shell.config_home / "kernel.log"

            def decoy_asked():
                return bool(select.select([decoy], [], [], 0)[0])

            def page_asked():
                return log.exists() and "GET /?shell_token=" in log.read_text()

            wait_until(lambda: decoy_asked() or page_asked(), 20, what="the main page's request")
            assert not decoy_asked()
            assert page_asked()
            assert shell.stderr_lines() == []


def test_kernel_crash_is_reported_within_a_second(tmp_path):
    kernel = make_kernel_dir(tmp_path, "crash-later", {"TORVELIN_TEST_CRASH_AFTER": "2"})
    with Shell(kernel_dir=kernel) as shell:
        shell.start()
        wait_window("TORVELIN")
        kernel_pid = wait_until(shell.runtime_info, 10)["pid"]
        wait_until(lambda: not pid_alive(kernel_pid), 10, what="kernel crash")
        died = time.monotonic()
        dialog = wait_window(FATAL_TITLE, timeout=5)
        assert time.monotonic() - died < 1.5
        assert shell.stderr_lines() == [
            "[torvelin-shell] FATAL: The TORVELIN kernel stopped unexpectedly (signal: 9 (SIGKILL))."]
        press_key(dialog)
        assert shell.wait_exit(timeout=30) == 1
        lines = shell.stderr_lines()
        assert lines[1] == EXIT_REQUESTED
        assert exited_after(lines[2]).group(1) == "0.0"  # collected already: no SIGINT line
        assert lines[3:] == [EXIT_EVENT]


@pytest.mark.parametrize("runtime_pid", ["kernel", "other"])
def test_kernel_ignoring_sigint_is_killed_after_the_grace(tmp_path, runtime_pid):
    with Shell(kernel_dir=make_kernel_dir(tmp_path, "ignore-sigint")) as shell:
        shell.start()
        window = wait_window("TORVELIN")
        info = wait_until(shell.runtime_info, 10)
        if runtime_pid == "other":
            info = dict(info, pid=1)
            (shell.config_home / "runtime.json").write_text(json.dumps(info))
        started = time.monotonic()
        close_window(window)
        assert shell.wait_exit(timeout=60) == 0
        assert 19.5 < time.monotonic() - started < 30
        lines = shell.stderr_lines()
        assert lines[2] == "[shell] grace expired \u2014 SIGKILL (queued ops push next launch)"
        assert (shell.config_home / "runtime.json").exists() == (runtime_pid == "other")


def test_kernel_that_never_publishes_times_out(tmp_path):
    with Shell(kernel_dir=make_kernel_dir(tmp_path, "never-publish")) as shell:
        started = time.monotonic()
        shell.start()
        dialog = wait_window(FATAL_TITLE, timeout=40)
        assert 19.5 < time.monotonic() - started < 30
        lines = shell.stderr_lines()
        assert lines[0].startswith("[shell] SIGINT \u2192 kernel ")
        assert exited_after(lines[1])
        runtime = shell.config_home / "runtime.json"
        assert lines[2] == f"[torvelin-shell] FATAL: Kernel startup failed: kernel did not publish {runtime} within 20s"
        assert not find_windows("TORVELIN")
        press_key(dialog)
        assert shell.wait_exit(timeout=30) == 1


def test_fatal_dialog_with_an_unbroken_tail_fits_the_screen(tmp_path):
    # Every launch (however many ports are free) writes 5000 bytes without a line break: the tail
    # is 4096 "K" in one line.
    with Shell(kernel_dir=make_kernel_dir(tmp_path, "stderr-flood")) as shell:
        shell.start()
        dialog = wait_window(FATAL_TITLE, timeout=60)
        assert ("\n[torvelin-shell] FATAL: Kernel startup failed: kernel exited during startup (exit status: 1)."
                "\n\n" + "K" * 4096 + "\n") in shell.stderr()
        x, y, width, height = window_box(dialog)
        assert 0 <= x and x + width <= 1920 and 0 <= y and y + height <= 1080, (x, y, width, height)
        press_key(dialog)
        assert shell.wait_exit(timeout=30) == 1


def terminal_input(tmp_path):
    """A pseudo-terminal as the controlling terminal of a session that the shell leads, with a line
    typed ahead: the shell started from a terminal."""
    master, slave = pty.openpty()
    os.write(master, b"typed\n")

    def attach():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(slave, 0)
    return attach, [master, slave]


def pipe_input(tmp_path):
    read_end, write_end = os.pipe()
    os.write(write_end, b"piped\n")
    os.close(write_end)
    return (lambda: os.dup2(read_end, 0)), [read_end]


def file_input(tmp_path):
    path = tmp_path / "input.txt"
    path.write_text("filed\n")
    fd = os.open(path, os.O_RDONLY)
    return (lambda: os.dup2(fd, 0)), [fd]


# The kernel runs in a process group of its own: a terminal would stop it as a background job as soon
# as it reads, so it reads the null device instead; anything else is its input as before.
@pytest.mark.parametrize("make_input, line", [
    (terminal_input, ""),
    (pipe_input, "piped\n"),
    (file_input, "filed\n"),
], ids=["terminal", "pipe", "file"])
def test_kernel_reading_its_input_is_never_stopped(tmp_path, make_input, line):
    report = tmp_path / "report.json"
    attach, fds = make_input(tmp_path)
    try:
        with Shell(kernel_dir=make_kernel_dir(tmp_path, "read-line", {"TORVELIN_TEST_REPORT": str(report)})) as shell:
            shell.start(preexec_fn=attach)
            read = wait_until(lambda: report.exists() and report.read_text(), 10, what="the line the kernel read")
            assert json.loads(read) == {"line": line}
            window = wait_window("TORVELIN")
            close_window(window)
            assert shell.wait_exit(timeout=40) == 0
    finally:
        for fd in fds:
            os.close(fd)
