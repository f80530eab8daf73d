#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, the page-script tests and the
# end-to-end tests of the real binary under Xvfb; then the shell and the unit tests again under ASan
# and UBSan, with the lifecycle, IPC and fault end-to-end tests run against that shell; then each
# fuzz target for a short while (scripts/fuzz.sh). Every option is given, so a build folder
# configured otherwise before is put right; a step that finds no test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
jobs=$(nproc)
options=(-DTORVELIN_BUILD_SHELL=ON -DTORVELIN_BUILD_TESTS=ON -DTORVELIN_E2E=ON -DTORVELIN_BUILD_BENCH=OFF
         -DTORVELIN_FUZZ=OFF)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"

# No vptr check: the web engine is built without type information, and its copies of the standard
# library's templates bind to the shell's instrumented ones, where the check cannot tell its objects'
# types (a JavaScript engine's own shared pointers were reported as "invalid vptr").
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug "${options[@]}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake --build build-sanitize -j"$jobs"
# A report names where it happened.
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$jobs" -L unit
TORVELIN_SANITIZED=1 ctest --test-dir build-sanitize --output-on-failure --no-tests=error \
  -R '^e2e\.test_(kernel_lifecycle|ipc|.*faults.*)$'

scripts/fuzz.sh
