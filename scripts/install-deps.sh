#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the shell need, when missing.
set -euo pipefail

packages=(
  g++ cmake pkg-config clang-16 libclang-rt-16-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev nlohmann-json3-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pytest python3-dbusmock dbus dbus-x11
  xvfb xauth openbox xdotool wmctrl x11-utils imagemagick nodejs
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
