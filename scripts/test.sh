#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, the page-script tests and the
# end-to-end tests of the real binary under Xvfb; then the unit tests again under ASan and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTORVELIN_E2E=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake --build build-sanitize -j"$jobs" --target unit_tests
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L unit
