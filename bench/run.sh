#!/usr/bin/env bash
# Builds the benchmarks and runs them: the access-decision micro-benchmark, then the shell against
# a bare WebKitGTK window in a private desktop session. Figures go to stdout.
# Usage: bench/run.sh [build dir (default: build-bench)] [run_bench.py options...]
set -euo pipefail

source_dir=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd -P)
build_dir=${1:-"$source_dir/build-bench"}
shift || true

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVELIN_BUILD_BENCH=ON \
      -DTORVELIN_BUILD_TESTS=OFF >&2
cmake --build "$build_dir" -j"$(nproc)" --target torvelin-shell bare_webview bench_access >&2

echo "== access decision"
"$build_dir/bench/bench_access"

echo "== shell against a bare WebKitGTK window"
cd "$source_dir"
timeout 1800 tests/e2e/gui-session.sh /usr/bin/python3 bench/run_bench.py \
    --shell "$build_dir/src/main/torvelin-shell" --bare "$build_dir/bench/bare_webview" "$@"
