"""The window's theme as a page asks for it: the desktop portal's colour scheme first, GTK's settings
when no portal answers in time or the desktop has no preference.

The portal is a python3-dbusmock object on a bus of the tests' own; GTK's preference comes from a
settings.ini of the test's own (a light theme unless it asks for the dark variant).
"""
import contextlib
import subprocess

import dbusmock
import pytest
from dbusmock import DBusTestCase

from harness import wait_until
from pages import PageRun

PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings")
PORTAL_TIMEOUT_MS = 1000

# ReadOne answers the setting in a variant; Read, of older portals, in a variant of a variant.
READ_ONE = "ReadOne", "ret = dbus.UInt32({value})"
READ = "Read", "ret = dbus.UInt32({value}, variant_level=1)"
# A portal that hangs: the answer comes long after the shell has stopped waiting.
HUNG = "ReadOne", "time.sleep(3)\nret = dbus.UInt32({value})"

SCRIPT = """
var started = Date.now(), order = [];
var theme = api.window.theme().then(function (value) { order.push("theme"); return value; });
var title = api.window.title().then(function (value) { order.push("title"); return value; });
var value = await outcome(theme);
await title;
await report("theme", {value: value, elapsed: Date.now() - started, order: order});
"""


@pytest.fixture(scope="module", autouse=True)
def bus_without_activation():
    """A private session bus that starts no service on demand: the session's own would start the
    desktop's real portal at the first call, and no call would find the portal absent."""
    DBusTestCase.start_session_bus()
    yield
    DBusTestCase.tearDownClass()


@contextlib.contextmanager
def running_portal(method, code):
    """A portal whose settings `method` runs `code`; gives the method's calls."""
    bus = DBusTestCase.get_dbus(system_bus=False)
    daemon = DBusTestCase.spawn_server(*PORTAL, stdout=subprocess.DEVNULL)
    try:
        mock = bus.get_object(*PORTAL[:2])
        mock.AddMethod(PORTAL[2], method, "ss", "v", code, dbus_interface=dbusmock.MOCK_IFACE)
        yield lambda: mock.GetMethodCalls(method, dbus_interface=dbusmock.MOCK_IFACE)
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)
        # The bus lets the name go a moment after its owner has gone.
        wait_until(lambda: not bus.name_has_owner(PORTAL[0]), 10, what="the portal's name to be free")


@pytest.fixture
def portal(request):
    """A portal whose settings method answers `value`, or none at all for None; gives the method's calls."""
    if request.param is None:
        yield None
        return
    (method, code), value = request.param
    with running_portal(method, code.format(value=value)) as calls:
        yield calls


def gtk_settings(tmp_path, dark):
    config = tmp_path / "xdg-config"
    (config / "gtk-3.0").mkdir(parents=True)
    (config / "gtk-3.0" / "settings.ini").write_text(
        "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=%d\n" % dark)
    return {"XDG_CONFIG_HOME": str(config)}


CASES = [
    # (portal, GTK prefers dark, answer)
    ((READ_ONE, 1), False, "dark"),
    ((READ_ONE, 2), True, "light"),
    ((READ_ONE, 0), True, "dark"),
    ((READ_ONE, 0), False, "light"),
    ((READ, 1), False, "dark"),
    ((READ, 2), True, "light"),
    (None, True, "dark"),
    (None, False, "light"),
]


@pytest.mark.parametrize("portal,gtk_dark,expected", CASES, indirect=["portal"],
                         ids=[f"case{n}" for n in range(len(CASES))])
def test_theme_asks_the_portal_first_then_gtk(tmp_path, portal, gtk_dark, expected):
    with PageRun(tmp_path, SCRIPT, env=gtk_settings(tmp_path, gtk_dark)) as run:
        answer = run.report("theme")
    assert answer["value"] == {"ok": expected}
    if portal is not None:
        assert [list(map(str, args)) for _, args in portal()] == [["org.freedesktop.appearance", "color-scheme"]]


def test_a_hung_portal_neither_blocks_the_window_nor_holds_the_answer_long(tmp_path):
    with running_portal(HUNG[0], HUNG[1].format(value=1)):
        with PageRun(tmp_path, SCRIPT, env=gtk_settings(tmp_path, False)) as run:
            answer = run.report("theme")
    assert answer["value"] == {"ok": "light"}
    assert answer["order"] == ["title", "theme"]
    assert PORTAL_TIMEOUT_MS * 0.9 <= answer["elapsed"] < 3000
