"""Drives the real shell binary inside the private desktop session that gui-session.sh provides.

Every wait here is bounded; a test that times out fails with what the shell wrote so far.
"""
import json
import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

SHELL_BIN = os.environ.get("TORVELIN_SHELL_BIN", "build/src/main/torvelin-shell")
SOURCE_DIR = Path(os.environ.get("TORVELIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
KERNELS = SOURCE_DIR / "tests" / "kernels"


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise TimeoutError(f"timed out after {timeout}s waiting for {what}")


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        return ""
    return result.stdout.strip()


def find_windows(title):
    """X window ids whose title is exactly `title` (visible ones)."""
    out = xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False)
    return [w for w in out.split() if w]


def wait_window(title, timeout=30):
    return wait_until(lambda: find_windows(title), timeout, what=f"window {title!r}")[0]


def close_window(window_id, timeout=5):
    """Closes a window as a user does: the window manager sends WM_DELETE_WINDOW. Like a user whose
    click went unnoticed, it asks again when the window is still there after a while."""
    for _ in range(3):
        subprocess.run(["wmctrl", "-i", "-c", hex(int(window_id))], check=True, timeout=10)
        try:
            wait_until(lambda: window_id not in find_windows_all(), timeout, what="the window to close")
            return
        except TimeoutError:
            pass


def find_windows_all():
    """Ids of every visible window."""
    return [w for w in xdotool("search", "--onlyvisible", "--name", "", check=False).split() if w]


def press_key(window_id, key="Return"):
    """Types a key into a window as a user would: focus it, then press (synthetic events sent to a
    window are ignored by GTK)."""
    xdotool("windowactivate", "--sync", window_id, check=False)
    xdotool("windowfocus", "--sync", window_id, check=False)
    xdotool("key", "--clearmodifiers", key)


def xprop(window_id, *props):
    return subprocess.run(["xprop", "-id", window_id, *props], capture_output=True, text=True, timeout=10).stdout


def window_geometry(window_id):
    out = xdotool("getwindowgeometry", "--shell", window_id)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["WIDTH"]), int(values["HEIGHT"])


def make_kernel_dir(parent, mode="normal", extra_env=None):
    """A kernel directory holding a torvelin-kernel that runs the test kernel in `mode`."""
    kernel_dir = Path(parent) / f"kernel-{mode}"
    kernel_dir.mkdir(parents=True, exist_ok=True)
    exe = kernel_dir / "torvelin-kernel"
    lines = ["#!/bin/sh", f"export TORVELIN_TEST_KERNEL_MODE={mode}"]
    for key, value in (extra_env or {}).items():
        lines.append(f"export {key}='{value}'")
    lines.append(f"exec /usr/bin/python3 {KERNELS / 'test_kernel.py'}")
    exe.write_text("\n".join(lines) + "\n")
    exe.chmod(0o755)
    return kernel_dir


class Shell:
    """One run of the shell binary with its own config home and working directory."""

    def __init__(self, kernel_dir=None, env=None, cwd=None):
        self.home = Path(tempfile.mkdtemp(prefix="torvelin-e2e-"))
        # Made here, as an earlier run of the kernel would have: the shell never creates it, and
        # without it the first kernel's output is discarded.
        self.config_home = self.home / "config"
        self.config_home.mkdir()
        self.cwd = Path(cwd) if cwd else self.home
        self.stderr_path = self.home / "shell.stderr"
        environment = dict(os.environ)
        environment.pop("TORVELIN_KERNEL_DIR", None)
        environment.update({
            "TORVELIN_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.home / "data"),
            "XDG_CACHE_HOME": str(self.home / "cache"),
            "TORVELIN_SOURCE_DIR": str(SOURCE_DIR),
        })
        if kernel_dir is not None:
            environment["TORVELIN_KERNEL_DIR"] = str(kernel_dir)
        environment.update(env or {})
        self.env = environment
        self.process = None

    def start(self, extra_args=(), preexec_fn=None):
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([SHELL_BIN, *extra_args], cwd=self.cwd, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self._stderr, preexec_fn=preexec_fn)
        return self

    def stderr(self):
        return self.stderr_path.read_bytes().decode("utf-8", "replace")

    def stderr_lines(self):
        return self.stderr().splitlines()

    def wait_stderr(self, text, timeout=30):
        return wait_until(lambda: text in self.stderr(), timeout, what=f"stderr {text!r}")

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"shell did not exit within {timeout}s; stderr:\n{self.stderr()}")

    def runtime_info(self):
        try:
            return json.loads((self.config_home / "runtime.json").read_text())
        except (OSError, ValueError):
            return None

    def kill(self):
        """Ends a shell that is still running, and everything it started (its kernel included)."""
        if not self.process or self.process.poll() is not None:
            return
        family = descendants(self.process.pid)
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)
        for pid in family:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        self.kill()
        if exc_type is not None and self.stderr_path.exists():
            # Shown with the failure: what the shell said is most often why.
            print(f"shell stderr:\n{self.stderr()}")


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    status = Path(f"/proc/{pid}/status")
    try:
        return "State:\tZ" not in status.read_text()
    except OSError:
        return False


def active_window():
    """The window the window manager reports as active, as an integer id, or None."""
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True,
                         timeout=10).stdout
    try:
        return int(out.rsplit("#", 1)[1].split(",")[0].strip(), 16) or None
    except (IndexError, ValueError):
        return None


def wm_state(window_id):
    """The atoms of a window's _NET_WM_STATE, e.g. {"_NET_WM_STATE_HIDDEN"}."""
    out = xprop(window_id, "_NET_WM_STATE")
    if "=" not in out:
        return set()
    return {atom.strip() for atom in out.split("=", 1)[1].split(",") if atom.strip()}


def windows_of_pid(pid, title=None):
    """X window ids of process `pid` that are visible (and titled exactly `title`, when given)."""
    args = ["search", "--all", "--onlyvisible", "--pid", str(pid)]
    if title is not None:
        args += ["--name", f"^{title}$"]
    return [w for w in xdotool(*args, check=False).split() if w]


def child_pids(pid):
    """Process ids of the direct children of `pid`."""
    children = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            children += [int(child) for child in (task / "children").read_text().split()]
        except OSError:
            pass
    return children


def descendants(pid):
    """Process ids of everything `pid` started, however deep."""
    found = []
    for child in child_pids(pid):
        found += [child, *descendants(child)]
    return found
