"""A second launch hands over to the running shell through the session bus and ends with status 0."""
import os
import re
import signal
import subprocess
import time

import pytest

from harness import (Shell, active_window, child_pids, close_window, find_windows, make_kernel_dir, wait_until,
                     wait_window, windows_of_pid, wm_state, xdotool)

TITLE = "TORVELIN"
BUS_NAME = "com.torvelin.desktop.SingleInstance"
OBJECT_PATH = "/com/torvelin/desktop/SingleInstance"
EXIT_REQUESTED = "[shell] exit requested \u2014 shutting down kernel (SIGINT \u2192 close-flush)"
EXIT_EVENT = "[shell] exit \u2014 ensuring kernel shutdown"
VIEWER_TITLE = "TORVELIN \u2014 Paper"
HAND_OVER_SECONDS = 5
# The main page opens one viewer as soon as it loads; the viewer page is plain.
OPENS_VIEWER_PAGE = """<!doctype html><meta charset="utf-8"><title>main</title>
<script>window.__TORVELIN_SHELL__.openViewer("/viewer?doc=1");</script>"""
ARGS = ("/etc/passwd", "https://example.com/elsewhere", "--new-window")


def session_bus_socket():
    match = re.match(r"unix:path=([^,;]+)", os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""))
    return match.group(1) if match else None


def shell_with_env(kernel_dir, cwd, env=None):
    """A Shell whose environment is changed by `env`; a value None removes the variable."""
    shell = Shell(kernel_dir=kernel_dir, cwd=cwd)
    for key, value in (env or {}).items():
        if value is None:
            shell.env.pop(key, None)
        else:
            shell.env[key] = value
    return shell


def second_launch(tmp_path, args=(), env=None):
    """Runs a launch that must hand over: it ends with 0 in time, silent, without window, kernel or runtime file.

    Its kernel would report itself in a file, so a kernel started by mistake is seen."""
    report = tmp_path / "second-kernel-report.json"
    kernel = make_kernel_dir(tmp_path / "second", "report-env", {"TORVELIN_TEST_REPORT": str(report)})
    with shell_with_env(kernel, tmp_path, env) as second:
        started = time.monotonic()
        second.start(extra_args=args)
        assert second.wait_exit(timeout=15) == 0
        assert time.monotonic() - started < HAND_OVER_SECONDS
        assert second.stderr() == ""
        assert not report.exists()
        assert not (second.config_home / "runtime.json").exists()
        assert not windows_of_pid(second.process.pid)


def focused(window):
    return active_window() == int(window) and xdotool("getwindowfocus") == str(int(window))


@pytest.fixture
def other_window():
    """A window of another program that the user has just worked in."""
    process = subprocess.Popen(["xmessage", "-buttons", "", "-title", "Other", "another program"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_window("Other", timeout=10)
        xdotool("windowactivate", "--sync", window)
        xdotool("mousemove", "--window", window, "10", "10", "click", "1")
        wait_until(lambda: active_window() == int(window), 5, what="the other window active")
        yield window
    finally:
        process.kill()
        process.wait(timeout=10)


def kernels_of(shell):
    """The shell's children that are kernels (the web engine's processes are children too)."""
    found = []
    for pid in child_pids(shell.process.pid):
        try:
            if b"test_kernel.py" in open(f"/proc/{pid}/cmdline", "rb").read():
                found.append(pid)
        except OSError:
            pass
    return found


def end_with_kernel(shell, kernel):
    """Kills a shell whose kernel never publishes, then that kernel: the shell first, so that it
    cannot start another one."""
    shell.kill()
    os.kill(kernel, signal.SIGKILL)


def autolaunch_recorder(directory):
    """A directory holding a dbus-launch that only notes that it was called, for the front of PATH,
    and the file of notes.

    GIO autolaunches a session bus by running dbus-launch from PATH."""
    directory.mkdir()
    calls = directory / "calls"
    fake = directory / "dbus-launch"
    fake.write_text(f"#!/bin/sh\necho autolaunch >> '{calls}'\nexit 1\n")
    fake.chmod(0o755)
    return calls


def kernel_noting_its_start(tmp_path, notes):
    """A kernel that never publishes and notes its start in `notes` before anything else."""
    kernel_dir = make_kernel_dir(tmp_path, "never-publish")
    exe = kernel_dir / "torvelin-kernel"
    lines = exe.read_text().splitlines()
    exe.write_text("\n".join([lines[0], f"echo kernel >> '{notes}'", *lines[1:]]) + "\n")
    return kernel_dir


@pytest.fixture(scope="class")
def first(tmp_path_factory):
    """One shell with its main window, holding the name for the tests that hand over to it."""
    tmp = tmp_path_factory.mktemp("first")
    with Shell(kernel_dir=make_kernel_dir(tmp), cwd=tmp) as shell:
        shell.start()
        shell.window = wait_window(TITLE)
        yield shell
        close_window(shell.window)
        assert shell.wait_exit(timeout=30) == 0


class TestWithRunningShell:
    """Launches that meet a running first instance with its main window."""

    @pytest.mark.parametrize("arrangement, bus", [("minimized", "address"), ("behind", "runtime-dir")])
    def test_second_launch_brings_main_window_forward(self, first, other_window, tmp_path, arrangement, bus):
        window = first.window
        if arrangement == "minimized":
            xdotool("windowminimize", "--sync", window)
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(window), 5, what="main window minimized")
        assert not focused(window)
        env = None
        if bus == "runtime-dir":
            # No address in the environment: the bus socket of the runtime directory is used instead.
            if not session_bus_socket():
                pytest.skip("the session bus listens on no socket file")
            runtime_dir = tmp_path / "runtime"
            runtime_dir.mkdir()
            (runtime_dir / "bus").symlink_to(session_bus_socket())
            env = {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": str(runtime_dir)}

        before = first.stderr()
        second_launch(tmp_path, ARGS, env=env)

        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in wm_state(window) and focused(window), 5,
                   what="main window restored and focused")
        # The arguments changed nothing: the same one window, no new line.
        assert find_windows(TITLE) == [window]
        assert first.stderr() == before

    def test_interface_is_introspectable(self, first):
        out = subprocess.run(["gdbus", "introspect", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH],
                             capture_output=True, text=True, timeout=10, check=True).stdout
        interface = out[out.index("interface org.SingleInstance.DBus {"):]
        methods = " ".join(interface[:interface.index("signals:")].split())
        assert methods == "interface org.SingleInstance.DBus { methods: ExecuteCallback(in as argv, in s cwd);"

    @pytest.mark.parametrize("env", [
        pytest.param({"DBUS_SESSION_BUS_ADDRESS": None}, id="no-bus"),
        pytest.param({"DBUS_SESSION_BUS_ADDRESS": "not an address"}, id="unparseable-address"),
        pytest.param({"DBUS_SESSION_BUS_ADDRESS": "autolaunch:"}, id="autolaunch-address"),
    ])
    def test_launch_without_reachable_bus_runs_as_first_instance(self, first, tmp_path, env):
        """It starts its own kernel although another instance holds the name, and never starts a bus.

        The single-instance service decides before the kernel is started; the web engine starts
        with the kernel and may look for a bus of its own, as any window would. So no bus may be
        asked for before the kernel has started."""
        empty_runtime_dir = tmp_path / "runtime"
        empty_runtime_dir.mkdir()
        notes = autolaunch_recorder(tmp_path / "bin")
        env = {**env, "XDG_RUNTIME_DIR": str(empty_runtime_dir),
               "PATH": f"{notes.parent}:{os.environ['PATH']}"}
        with shell_with_env(kernel_noting_its_start(tmp_path, notes), tmp_path, env) as shell:
            shell.start()
            kernel = wait_until(lambda: kernels_of(shell), 10, what="its own kernel")[0]
            end_with_kernel(shell, kernel)
        events = notes.read_text().split()
        assert "kernel" in events and "autolaunch" not in events[:events.index("kernel")]


def test_second_launch_while_kernel_starts_changes_nothing(tmp_path):
    with Shell(kernel_dir=make_kernel_dir(tmp_path, "never-publish"), cwd=tmp_path) as shell:
        shell.start()
        kernel = wait_until(lambda: kernels_of(shell), 10, what="the kernel started")[0]
        try:
            before = shell.stderr()
            second_launch(tmp_path, ARGS)
            time.sleep(0.5)
            assert not find_windows(TITLE)
            assert shell.stderr() == before
            assert shell.process.poll() is None and kernels_of(shell) == [kernel]
        finally:
            end_with_kernel(shell, kernel)


def test_second_launch_while_shutting_down_changes_nothing(tmp_path):
    kernel = make_kernel_dir(tmp_path, "slow-sigint", {"TORVELIN_TEST_SIGINT_DELAY": "3"})
    with Shell(kernel_dir=kernel, cwd=tmp_path) as shell:
        shell.start()
        close_window(wait_window(TITLE))
        shell.wait_stderr(EXIT_REQUESTED, timeout=10)
        second_launch(tmp_path, ARGS)
        assert not find_windows(TITLE)
        assert shell.wait_exit(timeout=30) == 0
        lines = shell.stderr_lines()
        shutdown = lines[lines.index(EXIT_REQUESTED):]  # port lines may come first on a busy machine
        assert len(shutdown) == 4 and shutdown[-1] == EXIT_EVENT

    # The name went with the first instance: the next launch is a first instance again.
    with Shell(kernel_dir=make_kernel_dir(tmp_path), cwd=tmp_path) as shell:
        shell.start()
        close_window(wait_window(TITLE))
        assert shell.wait_exit(timeout=30) == 0


def test_second_launch_with_only_a_viewer_open_raises_nothing(tmp_path):
    main_page, viewer_page = tmp_path / "main.html", tmp_path / "viewer.html"
    main_page.write_text(OPENS_VIEWER_PAGE)
    viewer_page.write_text("<!doctype html><title>viewer</title>")
    env = {"TORVELIN_TEST_PAGE": str(main_page), "TORVELIN_TEST_VIEWER_PAGE": str(viewer_page)}
    with shell_with_env(make_kernel_dir(tmp_path), tmp_path, env) as shell:
        shell.start()
        main = wait_window(TITLE)
        viewer = wait_window(VIEWER_TITLE)
        close_window(main)
        wait_until(lambda: not find_windows(TITLE), 10, what="the main window gone")
        xdotool("windowminimize", "--sync", viewer)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(viewer), 5, what="the viewer minimized")

        before = shell.stderr()
        second_launch(tmp_path, ARGS)
        time.sleep(0.5)
        assert "_NET_WM_STATE_HIDDEN" in wm_state(viewer) and active_window() != int(viewer)
        assert not find_windows(TITLE)
        assert shell.stderr() == before

        close_window(viewer)
        assert shell.wait_exit(timeout=30) == 0
