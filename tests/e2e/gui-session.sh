#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own Xvfb display, an openbox window manager
# and a private D-Bus session bus. Everything started here ends with the command.
set -euo pipefail

display_file=$(mktemp)
wm_log=$(mktemp)
export wm_log
Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file" "$wm_log"' EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$display_file")"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1

status=0
dbus-run-session -- bash -c '
  openbox --sm-disable >"$wm_log" 2>&1 &
  wm=$!
  for _ in $(seq 400); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
  wmctrl -m >/dev/null 2>&1 || { echo "the window manager did not start" >&2; cat "$wm_log" >&2; exit 1; }
  "$@"; status=$?
  kill $wm 2>/dev/null
  exit $status
' gui-session "$@" || status=$?
exit $status
