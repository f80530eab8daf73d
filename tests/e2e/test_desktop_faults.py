"""Faults around the kernel's life and the files in the config home: signals to the shell, a shell
killed outright, helpers the kernel leaves behind, hostile kernel.log and runtime.json, and many
launches at once. Each row names the fault it guards against."""
import json
import os
import signal
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from harness import Shell, close_window, make_kernel_dir, pid_alive, press_key, wait_until, wait_window

TITLE = "TORVELIN"
FATAL_TITLE = "TORVELIN could not start"
EXIT_REQUESTED = "[shell] exit requested \u2014 shutting down kernel (SIGINT \u2192 close-flush)"
EXIT_EVENT = "[shell] exit \u2014 ensuring kernel shutdown"
KERNEL_GOT_SIGINT = "[kernel] SIGINT - shutting down"
# The shell's own pages run in other processes; the shell process itself stays well below this even
# while it keeps polling a runtime file of a gigabyte.
SHELL_PEAK_RSS_LIMIT_KIB = 400 * 1024


def kernel_log(shell):
    try:
        return (shell.config_home / "kernel.log").read_text()
    except OSError:
        return ""


def started_shell(tmp_path, mode="normal", extra_env=None, **start):
    shell = Shell(kernel_dir=make_kernel_dir(tmp_path, mode, extra_env)).start(**start)
    shell.window = wait_window(TITLE)
    shell.kernel_pid = wait_until(shell.runtime_info, 10, what="runtime.json")["pid"]
    return shell


def peak_rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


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
        shell.process.send_signal(signal.SIGINT)
        time.sleep(1.5)
        assert shell.process.poll() is None and shell.stderr_lines() == []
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


def test_kernel_outlives_the_thread_that_started_it(tmp_path):
    with started_shell(tmp_path) as shell:
        time.sleep(3)  # the start thread ended once the main window was asked for
        assert pid_alive(shell.kernel_pid)
        assert parent_of(shell.kernel_pid) == shell.process.pid
        assert KERNEL_GOT_SIGINT not in kernel_log(shell)
        # The file holds the shell token: the kernel keeps it to its owner.
        assert (shell.config_home / "runtime.json").stat().st_mode & 0o777 == 0o600


def test_what_the_kernel_leaves_in_its_group_is_ended_with_it(tmp_path):
    report = tmp_path / "grandchildren.json"
    with started_shell(tmp_path, "grandchildren", {"TORVELIN_TEST_REPORT": str(report)}) as shell:
        pids = json.loads(wait_until(lambda: report.exists() and report.read_text(), 10, what="report"))
        try:
            assert pid_alive(pids["stayed"]) and pid_alive(pids["left"])
            close_window(shell.window)
            assert shell.wait_exit(timeout=40) == 0
            wait_until(lambda: not pid_alive(pids["stayed"]), 5, what="the grandchild in the group to end")
            assert pid_alive(pids["left"])  # it left the group on purpose
        finally:
            for pid in pids.values():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass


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
