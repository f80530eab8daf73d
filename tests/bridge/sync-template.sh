#!/bin/sh
# Copies src/main/bridge.js into the raw string literal of src/main/bridge_script.cc, the copy that
# is compiled into the shell. Run it after every edit of bridge.js.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
js=$root/src/main/bridge.js
cc=$root/src/main/bridge_script.cc
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
awk -v js="$js" '
    copying && /^\)JS";$/ { copying = 0 }
    !copying { print }
    /R"JS\($/ { while ((getline line < js) > 0) print line; copying = 1 }
' "$cc" >"$tmp"
cat "$tmp" >"$cc"
