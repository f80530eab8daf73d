#!/usr/bin/env python3
"""Kernel with scripted misbehaviour, for the shell's end-to-end tests.

TORVELIN_TEST_KERNEL_MODE picks the behaviour (default "normal"):
  normal          like the development kernel
  exit-at-once    writes "boom on port <TORVELIN_PORT or None>\\n" to stderr
                  and exits 3 at once
  exit-on-ports   exit-at-once when TORVELIN_PORT is one of the comma list
                  TORVELIN_TEST_EXIT_PORTS (default "42131"), else normal
  never-publish   serves but never writes runtime.json; exits 0 on SIGINT
  ignore-sigint   publishes normally, ignores SIGINT
  slow-sigint     on SIGINT waits TORVELIN_TEST_SIGINT_DELAY seconds
                  (default 2) and exits 0
  count-sigint    publishes, then writes the line "test-kernel SIGINT" to
                  stdout for every SIGINT it receives; the first one also
                  stops it, TORVELIN_TEST_SIGINT_DELAY seconds (default 1)
                  after it
  stale           writes runtime.json with a foreign pid, 0.5 s later with
                  the token in upper case, 0.5 s later the right one; the
                  two foreign records name the port TORVELIN_TEST_FOREIGN_PORT
                  (default: the kernel's own)
  crash-later     publishes, then SIGKILLs itself after
                  TORVELIN_TEST_CRASH_AFTER seconds (default 3)
  other-port      ignores TORVELIN_PORT and serves on a port of its own
  report-env      normal, after writing the JSON file $TORVELIN_TEST_REPORT
                  (before publishing) with what the kernel was started with:
                  argv, cwd, pid, ppid, env (TORVELIN_* and PYTHONUNBUFFERED),
                  environ (the same names as the raw entries of
                  /proc/self/environ, in order, a name given twice twice),
                  fds (open descriptors at exec, numbers), fd_targets (their
                  link targets), sig_ign (SigIgn mask) and sigint_ignored
  stderr-flood    writes 5000 bytes to stderr (904 "D" then 4096 "K", or the
                  bytes of the hex text TORVELIN_TEST_STDERR_HEX) and exits 1
  grandchildren   normal, after starting two "sleep" processes that share its
                  stderr and that it never stops: one stays in its process
                  group, one leaves it (setsid); their pids go to the JSON file
                  $TORVELIN_TEST_REPORT as {"stayed": pid, "left": pid}
  port-zero       serves, but publishes port 0 (right pid and token)
  read-line       normal, after reading one line from its standard input and
                  writing it to the JSON file $TORVELIN_TEST_REPORT as
                  {"line": text} ("" at the end of input)
  padded          publishes a valid runtime.json (right port, pid and token)
                  padded with an ignored key to TORVELIN_TEST_RUNTIME_BYTES
                  bytes (default 1 MiB + 1)

Launched through the wrapper of make_kernel_dir.sh, the first two arguments
are "--argv0" and the wrapper's own path, which report-env puts back in place.
"""

# Read before anything else: the SIGINT disposition and the descriptors as
# they were at exec. Python leaves an inherited "ignore" of SIGINT in place
# at start-up, so SigIgn still shows it here.
with open("/proc/self/status") as _status:
    _SIG_IGN_MASK = next((line.split()[1] for line in _status if line.startswith("SigIgn:")), "")

import os  # noqa: E402

_FDS_AT_START = {}
_fd_dir = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY)
for _name in os.listdir(_fd_dir):
    if int(_name) != _fd_dir:
        try:
            _FDS_AT_START[_name] = os.readlink(_name, dir_fd=_fd_dir)
        except OSError:
            pass
os.close(_fd_dir)

import json  # noqa: E402
import signal  # noqa: E402
import sys  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402

import kernel_common  # noqa: E402
from kernel_common import kernel  # noqa: E402

__test__ = False  # a kernel, not a pytest module

DEFAULT_FLOOD = b"D" * 904 + b"K" * 4096


def argv() -> list:
    """The argument vector the launcher received."""
    args = sys.argv[:]
    if len(args) >= 3 and args[1] == "--argv0":
        return [args[2]] + args[3:]
    return args


def seconds(name: str, default: float) -> float:
    try:
        return float(os.environ.get(name, default))
    except ValueError:
        return default


def exit_at_once() -> int:
    sys.stderr.write("boom on port %s\n" % (os.environ.get("TORVELIN_PORT") or "None"))
    sys.stderr.flush()
    return 3


def stderr_flood() -> int:
    payload = bytes.fromhex(os.environ["TORVELIN_TEST_STDERR_HEX"]) \
        if os.environ.get("TORVELIN_TEST_STDERR_HEX") else DEFAULT_FLOOD
    sys.stderr.buffer.write(payload)
    sys.stderr.flush()
    return 1


def publish_stale(home: str, port: int, pid: int, token: str) -> None:
    foreign_token = token.upper() if token.upper() != token else token + "0"
    foreign_port = int(os.environ.get("TORVELIN_TEST_FOREIGN_PORT") or port)
    kernel.write_runtime_file(home, foreign_port, os.getppid(), token)
    time.sleep(0.5)
    kernel.write_runtime_file(home, foreign_port, pid, foreign_token)
    time.sleep(0.5)
    kernel.write_runtime_file(home, port, pid, token)


def publish_then_crash(home: str, port: int, pid: int, token: str) -> None:
    kernel.write_runtime_file(home, port, pid, token)
    timer = threading.Timer(seconds("TORVELIN_TEST_CRASH_AFTER", 3.0),
                            os.kill, (os.getpid(), signal.SIGKILL))
    timer.daemon = True
    timer.start()


def count_sigints_then_publish(home: str, port: int, pid: int, token: str) -> None:
    stopping = False

    def counted(signum: int, frame: object) -> None:
        nonlocal stopping
        os.write(sys.stdout.fileno(), b"test-kernel SIGINT\n")
        if not stopping:
            stopping = True
            raise KeyboardInterrupt

    signal.signal(signal.SIGINT, counted)
    kernel.write_runtime_file(home, port, pid, token)


def publish_port_zero(home: str, port: int, pid: int, token: str) -> None:
    kernel.write_runtime_file(home, 0, pid, token)


def publish_padded(home: str, port: int, pid: int, token: str) -> None:
    size = int(os.environ.get("TORVELIN_TEST_RUNTIME_BYTES") or (1 << 20) + 1)
    head = json.dumps({"port": port, "pid": pid, "shell_token": token})[:-1] + ', "pad": "'
    document = head + "x" * (size - len(head) - 2) + '"}'
    path = os.path.join(home, kernel.RUNTIME_FILE)
    temporary = path + ".padded.tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(document)
    os.replace(temporary, path)


def start_grandchildren() -> None:
    import subprocess
    stayed = subprocess.Popen(["sleep", "300"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    left = subprocess.Popen(["sleep", "300"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            start_new_session=True)
    path = os.environ["TORVELIN_TEST_REPORT"]
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        json.dump({"stayed": stayed.pid, "left": left.pid}, out)
    os.replace(path + ".tmp", path)


def report_line_read() -> None:
    path = os.environ["TORVELIN_TEST_REPORT"]
    line = sys.stdin.readline()
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        json.dump({"line": line}, out)
    os.replace(path + ".tmp", path)


def raw_environment() -> list:
    """The kernel's variables as the process was given them, [name, value] in order: os.environ
    keeps only one value of a name given twice."""
    with open("/proc/self/environ", "rb") as environ:
        entries = [entry.decode("utf-8", "replace").partition("=") for entry in environ.read().split(b"\0") if entry]
    return [[name, value] for name, _, value in entries
            if name.startswith("TORVELIN_") or name == "PYTHONUNBUFFERED"]


def write_report() -> None:
    path = os.environ["TORVELIN_TEST_REPORT"]
    sig_ign = int(_SIG_IGN_MASK or "0", 16)
    report = {
        "argv": argv(),
        "cwd": os.getcwd(),
        "pid": os.getpid(),
        "ppid": os.getppid(),
        "env": {k: v for k, v in os.environ.items()
                if k.startswith("TORVELIN_") or k == "PYTHONUNBUFFERED"},
        "environ": raw_environment(),
        "fds": sorted(int(fd) for fd in _FDS_AT_START),
        "fd_targets": _FDS_AT_START,
        "sig_ign": _SIG_IGN_MASK,
        "sigint_ignored": bool(sig_ign & (1 << (signal.SIGINT - 1))),
    }
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(report, out, indent=2, sort_keys=True)
    os.replace(temporary, path)


def main() -> int:
    mode = os.environ.get("TORVELIN_TEST_KERNEL_MODE") or "normal"
    if mode == "exit-on-ports":
        exit_ports = (os.environ.get("TORVELIN_TEST_EXIT_PORTS") or "42131").split(",")
        if os.environ.get("TORVELIN_PORT", "") in [p.strip() for p in exit_ports]:
            return exit_at_once()
        return kernel_common.run(mode)
    if mode == "exit-at-once":
        return exit_at_once()
    if mode == "stderr-flood":
        return stderr_flood()
    if mode == "normal":
        return kernel_common.run(mode)
    if mode == "never-publish":
        return kernel_common.run(mode, publish=lambda *_: None)
    if mode == "ignore-sigint":
        return kernel_common.run(mode, ignore_sigint=True)
    if mode == "slow-sigint":
        delay = seconds("TORVELIN_TEST_SIGINT_DELAY", 2.0)
        return kernel_common.run(mode, on_stop=lambda: time.sleep(delay))
    if mode == "count-sigint":
        delay = seconds("TORVELIN_TEST_SIGINT_DELAY", 1.0)
        return kernel_common.run(mode, ignore_sigint=True, publish=count_sigints_then_publish,
                                 on_stop=lambda: time.sleep(delay))
    if mode == "stale":
        return kernel_common.run(mode, publish=publish_stale)
    if mode == "crash-later":
        return kernel_common.run(mode, publish=publish_then_crash)
    if mode == "other-port":
        return kernel_common.run(mode, port=0)
    if mode == "grandchildren":
        start_grandchildren()
        return kernel_common.run(mode)
    if mode == "read-line":
        report_line_read()
        return kernel_common.run(mode)
    if mode == "port-zero":
        return kernel_common.run(mode, publish=publish_port_zero)
    if mode == "padded":
        return kernel_common.run(mode, publish=publish_padded)
    if mode == "report-env":
        if not os.environ.get("TORVELIN_TEST_REPORT"):
            sys.stderr.write("test kernel: report-env needs TORVELIN_TEST_REPORT\n")
            return 2
        write_report()
        return kernel_common.run(mode)
    sys.stderr.write("test kernel: unknown TORVELIN_TEST_KERNEL_MODE %r\n" % mode)
    return 2


if __name__ == "__main__":
    sys.exit(main())
