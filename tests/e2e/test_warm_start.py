"""The web engine starts while the kernel boots, and the main window takes over what it started."""
from pathlib import Path

from harness import Shell, find_windows, make_kernel_dir, wait_until, wait_window, windows_of_pid, descendants


def web_processes(shell):
    found = []
    for pid in descendants(shell.process.pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                found.append(pid)
        except OSError:
            pass
    return found


def kernel_log(shell):
    try:
        return (shell.config_home / "kernel.log").read_text(errors="replace")
    except OSError:
        return ""


def test_web_process_starts_before_the_kernel_publishes_and_nothing_is_shown(tmp_path):
    with Shell(kernel_dir=make_kernel_dir(tmp_path, "never-publish")) as shell:
        shell.start()
        wait_until(lambda: web_processes(shell), 15, what="a web process while the kernel has not published")
        assert not windows_of_pid(shell.process.pid)
        assert not find_windows("TORVELIN")


def test_main_window_runs_in_the_started_web_process_with_its_bridge(tmp_path):
    with Shell(kernel_dir=make_kernel_dir(tmp_path)) as shell:
        shell.start()
        started = wait_until(lambda: web_processes(shell), 15, what="a web process")
        wait_window("TORVELIN")
        # The bridge and the IPC of the main window work: its own scripts are in its page.
        wait_until(lambda: "bridge_ipc=ok" in kernel_log(shell), 20, what="the main window's probe")
        # The hidden page that started the process is gone; its process is the main page's.
        assert web_processes(shell) == started
