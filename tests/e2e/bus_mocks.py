"""The desktop services that the end-to-end tests fake on the session's private bus: a notification
daemon and a file manager, as python3-dbusmock serves them. Test modules import the fixtures they use.
"""
import subprocess

import dbus
import dbusmock
import pytest
from dbusmock import DBusTestCase


def bus():
    return DBusTestCase.get_dbus(system_bus=False)


def spawn_notification_daemon(capabilities=None):
    parameters = {} if capabilities is None else {"capabilities": capabilities}
    return DBusTestCase.spawn_server_template("notification_daemon", parameters, stdout=subprocess.DEVNULL)


@pytest.fixture
def notification_daemon():
    daemon, mock = spawn_notification_daemon()
    yield mock
    daemon.terminate()
    daemon.wait(timeout=10)


@pytest.fixture
def file_manager():
    daemon = DBusTestCase.spawn_server("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", stdout=subprocess.DEVNULL)
    mock = bus().get_object("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1")
    mock.AddMethod("", "ShowItems", "ass", "", "", dbus_interface=dbusmock.MOCK_IFACE)
    yield mock
    daemon.terminate()
    daemon.wait(timeout=10)


def method_calls(mock, method):
    """The arguments of every call of `method` so far, as plain Python values."""
    calls = mock.GetMethodCalls(method, dbus_interface=dbusmock.MOCK_IFACE)
    return [plain(args) for _, args in calls]


def plain(value):
    if isinstance(value, (dbus.Array, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.String):
        return str(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(value)
    return value
