#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_<name>.cc) in build-fuzz/ and runs each for the given number
# of seconds (default 30) over a copy of its seed corpus fuzz/corpus/<name>/. Inputs that crash are
# kept in build-fuzz/findings/<name>/ and make the script fail.
#   scripts/fuzz.sh          the short run that CI makes
#   scripts/fuzz.sh 3600     an hour per target; new inputs can be copied back into fuzz/corpus/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}

scripts/install-deps.sh
# clang 16 is the first that compiles the std::expected of Debian 12's libstdc++.
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORVELIN_FUZZ=ON -DTORVELIN_BUILD_SHELL=OFF -DTORVELIN_BUILD_TESTS=OFF -DTORVELIN_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$(nproc)"

shopt -s nullglob
sources=(fuzz/fuzz_*.cc)
[ ${#sources[@]} -gt 0 ] || { echo "no fuzz targets in fuzz/" >&2; exit 1; }
passed=0
failed=0
for source in "${sources[@]}"; do
  name=$(basename "$source" .cc)
  name=${name#fuzz_}
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzz_$name: ${seconds}s over $(ls "$corpus" | wc -l) seed inputs"
  if ! build-fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" > "build-fuzz/fuzz_$name.log" 2>&1; then
    tail -n 60 "build-fuzz/fuzz_$name.log"
    echo "fuzz_$name FAILED; inputs kept in $findings" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "build-fuzz/fuzz_$name.log" | tail -n 2
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
