#!/usr/bin/env bash
# Runs one libFuzzer target for a while under ASan+UBSan.
# Usage: scripts/fuzz.sh TARGET SECONDS SEED_DIR...
# Findings are written to fuzz-out/TARGET/; copy a crash input to
# tests/fuzz/crashes/TARGET/ so that the test command replays it for ever.
set -euo pipefail
target=$1; seconds=$2; shift 2
seeds=()
for s in "$@"; do seeds+=("$(realpath "$s")"); done
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERRULE_FUZZ=ON -DFERRULE_TESTS=ON >/dev/null
cmake --build build-fuzz -j2 --target "$target"
mkdir -p "fuzz-out/$target/corpus"
cd "fuzz-out/$target"
nice -n 19 ../../build-fuzz/bin/"$target" -max_total_time="$seconds" -print_final_stats=1 \
  corpus "${seeds[@]}"
