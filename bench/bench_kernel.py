#!/usr/bin/env python3
"""Kernel of the start-up benchmark: the development kernel, publishing late on purpose.

It binds its port at once, then holds runtime.json back until a chosen time after its own start,
so that the benchmark can tell the time the shell spends before the kernel is up from the time
it spends after. Standard library only.

Environment, besides what the development kernel reads:
  TORVELIN_BENCH_PUBLISH_DELAY_MS  milliseconds from the kernel's start (the first line of this
                                   file running) to writing runtime.json; default 0
  TORVELIN_BENCH_PAGE              path of the HTML file served on "/" (the token rule of "/" holds)

Routes: "/" as above; POST /report writes its body (UTF-8) as the stdout line
"bench-report <body>" and answers 204. Everything else is the development kernel's.

Stdout (the shell's kernel.log) gets, right after runtime.json is in place, the line
"bench-published {"started": <ms>, "published": <ms>}" with both times in milliseconds since the
epoch, so that they compare with the benchmark's own wall clock.
"""

import time

STARTED = time.time()

import json  # noqa: E402
import os  # noqa: E402
import sys  # noqa: E402
from pathlib import Path  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "kernel"))

import torvelin_kernel as kernel  # noqa: E402  (needs the path above)

REPORT_PATH = "/report"


def publish_delay() -> float:
    """The delay before publication, in seconds; an unreadable value counts as none."""
    try:
        return max(0.0, float(os.environ.get("TORVELIN_BENCH_PUBLISH_DELAY_MS", "0")) / 1000.0)
    except ValueError:
        return 0.0


def publish_late(home: str, port: int, pid: int, token: str) -> None:
    """Sleeps until the delay after the kernel's start has passed, then publishes."""
    remaining = STARTED + publish_delay() - time.time()
    if remaining > 0:
        time.sleep(remaining)
    kernel.write_runtime_file(home, port, pid, token)
    published = time.time()
    kernel.log_line("bench-published " + json.dumps({"started": STARTED * 1000.0,
                                                      "published": published * 1000.0}))


class BenchKernelHandler(kernel.KernelHandler):
    server_version = "TorvelinBenchKernel/1.0"

    def route_consumes_body(self, path: str) -> bool:
        return path == REPORT_PATH

    def route(self, method, path, query) -> bool:
        if path == REPORT_PATH:
            if self.only(method == "POST", method, "POST"):
                return True
            body = self.read_body()
            if body is not None:
                kernel.log_line("bench-report " + body.decode("utf-8", "replace"))
                self.reply(204)
            return True
        if path == "/" and method in ("GET", "HEAD"):
            if self.page_allowed(query):
                self.reply(200, Path(os.environ["TORVELIN_BENCH_PAGE"]).read_bytes(), "text/html; charset=utf-8")
            return True
        return super().route(method, path, query)

    def log_request(self, code="-", size="-") -> None:
        # The page's reports are the log's only readers here; a line per request would only slow
        # the kernel down while the page is being timed.
        pass


if __name__ == "__main__":
    if not os.environ.get("TORVELIN_BENCH_PAGE"):
        kernel.warn("bench kernel: TORVELIN_BENCH_PAGE is not set")
        sys.exit(2)
    sys.exit(kernel.run(BenchKernelHandler, publish=publish_late))
