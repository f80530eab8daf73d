"""Shared plumbing of the test kernels.

The test kernels reuse the development kernel (kernel/torvelin_kernel.py) for
the config home, runtime.json and the HTTP routes, so that a misbehaving
kernel differs from the real one only where its mode says so. The kernel
source is found under $TORVELIN_SOURCE_DIR/kernel, else relative to this file.

Additions over the development kernel, for tests that drive a page:
  * TORVELIN_TEST_PAGE: path of an HTML file served on "/" instead of the
    built-in main page (the token rule of "/" still applies).
  * TORVELIN_TEST_VIEWER_PAGE: path of an HTML file served on the viewer and
    print-stage pages instead of the built-in ones (same token rule).
  * POST /api/test/report: the request body (UTF-8) becomes the stdout line
    "test-report <body>", so a page can hand results to the test through
    kernel.log; answered 204. No token is needed.
"""

from __future__ import annotations

import os
import sys
from typing import Dict


def _kernel_source_dir() -> str:
    source = os.environ.get("TORVELIN_SOURCE_DIR")
    if source:
        return os.path.join(source, "kernel")
    here = os.path.dirname(os.path.realpath(__file__))
    return os.path.join(here, os.pardir, os.pardir, "kernel")


sys.path.insert(0, os.path.abspath(_kernel_source_dir()))

import torvelin_kernel as kernel  # noqa: E402  (needs the path above)

REPORT_PATH = "/api/test/report"


def is_viewer_route(path: str) -> bool:
    """The paths that the development kernel answers with a viewer or print-stage page."""
    return path.startswith("/viewer") or (path.startswith("/print/stage/") and len(path) > len("/print/stage/"))


class ScriptedKernelHandler(kernel.KernelHandler):
    server_version = "TorvelinTestKernel/1.0"

    def route_consumes_body(self, path: str) -> bool:
        return path == REPORT_PATH

    def route(self, method: str, path: str, query: Dict[str, list]) -> bool:
        if path == REPORT_PATH:
            if self.only(method == "POST", method, "POST"):
                return True
            body = self.read_body()
            if body is not None:
                kernel.log_line("test-report " + body.decode("utf-8", "replace"))
                self.reply(204)
            return True
        if path == "/" and os.environ.get("TORVELIN_TEST_PAGE") and method in ("GET", "HEAD"):
            if self.page_allowed(query):
                with open(os.environ["TORVELIN_TEST_PAGE"], "rb") as page:
                    self.reply(200, page.read(), "text/html; charset=utf-8")
            return True
        if is_viewer_route(path) and os.environ.get("TORVELIN_TEST_VIEWER_PAGE") and method in ("GET", "HEAD"):
            if self.page_allowed(query):
                with open(os.environ["TORVELIN_TEST_VIEWER_PAGE"], "rb") as page:
                    self.reply(200, page.read(), "text/html; charset=utf-8")
            return True
        return super().route(method, path, query)


def settings(mode: str) -> kernel.Settings:
    """The development kernel's settings, with a page title naming the mode."""
    base = kernel.load_settings()
    return kernel.Settings(shell_token=base.shell_token, config_home=base.config_home,
                           dialog_policy=base.dialog_policy,
                           page_title="TORVELIN test kernel (%s)" % mode)


def run(mode: str, **options) -> int:
    """Runs the development kernel's start-up and loop with the test handler.

    Start-up errors (no token, no port) end the process as the development
    kernel would; options are those of torvelin_kernel.run."""
    try:
        chosen = settings(mode)
    except kernel.StartupError as error:
        kernel.warn(str(error))
        return error.status
    return kernel.run(ScriptedKernelHandler, settings=chosen, **options)
