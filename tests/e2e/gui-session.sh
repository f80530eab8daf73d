#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own Xvfb display, an openbox window manager
# and a private D-Bus session bus that starts no service of the machine's (session-bus.conf). Everything
# started here ends with the command.
set -euo pipefail

scratch=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }; rm -rf "$scratch"' EXIT

# Starts Xvfb on a display number of its own choosing and waits until a client can connect; a
# server that loses a race for its display (one that is just shutting down) is retried.
# No reset when the last client leaves: a session of another test that ended on the same display
# number a moment earlier may have removed this server's socket file on its way out, and a reset
# would then close and rebuild the listener just as the window manager connects.
start_display() {
  : >"$scratch/display"
  Xvfb -noreset -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.05
  done
  [ -s "$scratch/display" ] || return 1
  DISPLAY=":$(cat "$scratch/display")"
  for _ in $(seq 100); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

started=no
for _ in 1 2 3; do
  if start_display; then started=yes; break; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
done
[ "$started" = yes ] || { echo "Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export wm_log="$scratch/openbox.log"

status=0
dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- bash -c '
  openbox --sm-disable >"$wm_log" 2>&1 &
  wm=$!
  for _ in $(seq 400); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
  wmctrl -m >/dev/null 2>&1 || { echo "the window manager did not start" >&2; cat "$wm_log" >&2; exit 1; }
  "$@"; status=$?
  kill $wm 2>/dev/null
  exit $status
' gui-session "$@" || status=$?
exit $status
