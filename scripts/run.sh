#!/usr/bin/env bash
# Builds the shell in build-run/, installs the development kernel where the shell finds it, and starts
# the shell. Its own build folder keeps it from changing the options of the test build in build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the shell opens windows. Run it under a virtual display: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVELIN_BUILD_SHELL=ON -DTORVELIN_BUILD_TESTS=OFF
cmake --build build-run -j"$(nproc)" --target torvelin-shell
desktop/build-kernel.sh
exec build-run/src/main/torvelin-shell
