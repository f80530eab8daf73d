"""Calls from pages on the window shell's own local scheme (webshell://localhost/).

The local scheme serves only the packaged placeholder page, which runs no script of its own. The test
drives it through WebKit's remote inspector (started by WEBKIT_INSPECTOR_HTTP_SERVER on a loopback
port, an engine feature that needs nothing from the shell): each window is sent to the placeholder
page and the calls are made there, so that they carry the local scheme's own origin.
"""
import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request

import pytest

from harness import Shell, make_kernel_dir, wait_until, wait_window

LOCAL_PAGE = "webshell://localhost/index.html"
CALLS = ["shell_ping", "plugin:app|version", "plugin:tray|new"]


class WebSocket:
    """The client side of RFC 6455, just enough for the inspector: text frames, no extensions."""

    def __init__(self, port, path, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self._exact(1)
        assert b" 101 " in head.split(b"\r\n", 1)[0], head

    def _exact(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def send(self, text):
        data, mask = text.encode(), os.urandom(4)
        size = len(data)
        if size < 126:
            head = bytes([0x81, 0x80 | size])
        elif size < 1 << 16:
            head = bytes([0x81, 0x80 | 126]) + struct.pack(">H", size)
        else:
            head = bytes([0x81, 0x80 | 127]) + struct.pack(">Q", size)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def recv(self):
        message = b""
        while True:
            first, second = self._exact(2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack(">H", self._exact(2))[0]
            elif size == 127:
                size = struct.unpack(">Q", self._exact(8))[0]
            mask = self._exact(4) if second & 0x80 else None
            payload = self._exact(size)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = first & 0x0F
            if opcode == 8:
                raise ConnectionError("the inspector closed the connection")
            if opcode in (0, 1, 2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self):
        self.sock.close()


class InspectedPage:
    """One web view seen through the remote inspector. The view's page target changes when it
    navigates to another origin; the latest one is used."""

    def __init__(self, port, socket_path):
        self.ws = WebSocket(port, socket_path)
        self.ws.sock.settimeout(0.2)
        self.target = None
        self.replies = {}
        self.next_id = 0

    def _pump(self):
        try:
            message = json.loads(self.ws.recv())
        except socket.timeout:
            return
        method = message.get("method")
        if method == "Target.targetCreated":
            self.target = message["params"]["targetInfo"]["targetId"]
        elif method == "Target.didCommitProvisionalTarget":
            self.target = message["params"]["newTargetId"]
        elif method == "Target.dispatchMessageFromTarget":
            inner = json.loads(message["params"]["message"])
            if "id" in inner:
                self.replies[inner["id"]] = inner

    def evaluate(self, expression, timeout=10):
        """The value of `expression` in the page (JSON-able), or None when the page went away."""
        deadline = time.monotonic() + timeout
        while self.target is None and time.monotonic() < deadline:
            self._pump()
        self.next_id += 1
        call = {"id": self.next_id, "method": "Runtime.evaluate",
                "params": {"expression": expression, "returnByValue": True}}
        self.ws.send(json.dumps({"id": self.next_id, "method": "Target.sendMessageToTarget",
                                 "params": {"targetId": self.target, "message": json.dumps(call)}}))
        while self.next_id not in self.replies and time.monotonic() < deadline:
            self._pump()
        reply = self.replies.pop(self.next_id, None)
        if reply is None:
            return None
        result = reply.get("result", {})
        assert not result.get("wasThrown"), result
        return result.get("result", {}).get("value")

    def wait(self, expression, timeout=20):
        return wait_until(lambda: self.evaluate(expression), timeout, interval=0.1, what=expression)

    def close(self):
        self.ws.close()


def inspector_targets(port):
    """(page address, socket path) of every inspectable web view."""
    listing = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5).read().decode()
    return re.findall(r'class="targeturl">([^<]*)</div>.*?(/socket/\d+/\d+/WebPage)', listing)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# Each call's outcome lands in a global of the page, as {"ok": value} or {"error": text}.
MAKE_CALLS = """(function () {
  window.__outcomes = {};
  %s.forEach(function (command) {
    window.__WEBSHELL_IPC__.invoke(command, {}).then(
      function (value) { window.__outcomes[command] = { ok: value }; },
      function (error) { window.__outcomes[command] = { error: String(error) }; });
  });
  return true;
})()""" % json.dumps(CALLS)

OUTCOMES = "Object.keys(window.__outcomes || {}).length === %d && JSON.stringify(window.__outcomes)" % len(CALLS)


def calls_on_the_local_page(page):
    page.evaluate(f"location.href = {json.dumps(LOCAL_PAGE)}; true")
    assert page.wait(f"location.href === {json.dumps(LOCAL_PAGE)} && document.readyState === 'complete' "
                     "&& !!window.__WEBSHELL_IPC__")
    assert page.evaluate(MAKE_CALLS)
    return json.loads(page.wait(OUTCOMES))


def refused(command):
    return {"error": f"Command {command} not allowed by ACL"}


@pytest.mark.parametrize("window, expected", [
    ("main", {"shell_ping": {"ok": "pong"}, "plugin:app|version": {"ok": "2.2.0"},
              "plugin:tray|new": {"error": "plugin tray not found"}}),
    ("viewer", {command: refused(command) for command in CALLS}),
])
def test_calls_from_the_local_scheme(tmp_path, window, expected):
    port = free_port()
    kernel = make_kernel_dir(tmp_path)
    with Shell(kernel_dir=kernel, env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"}) as shell:
        shell.start()
        wait_window("TORVELIN")
        main_socket = wait_until(lambda: inspector_targets(port), 20, what="the main window's target")[0][1]
        page = InspectedPage(port, main_socket)
        try:
            if window == "viewer":
                page.wait("document.readyState === 'complete' && !!window.__TORVELIN_SHELL__")
                page.evaluate("window.__TORVELIN_SHELL__.openViewer('/viewer'); true")
                viewer_socket = wait_until(
                    lambda: [path for url, path in inspector_targets(port) if "/viewer?" in url], 30,
                    what="the viewer's target")[0]
                page.close()
                page = InspectedPage(port, viewer_socket)
            outcomes = calls_on_the_local_page(page)
        finally:
            page.close()
    assert outcomes == expected
