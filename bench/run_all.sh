#!/usr/bin/env bash
# Runs every benchmark beside its baselines in one run.
# Benchmarks with a pair-driven baseline (bench/pairs.py) are run by that
# baseline: our binary and the baseline back to back, several pairs, figures
# and ratios as min / median (LW_BENCH_PAIRS, default and least 3). The others
# run once, followed by their baseline script if they have one.
# Usage: bench/run_all.sh BUILD_DIR
set -euo pipefail
build=${1:-build-release}
here=$(cd "$(dirname "$0")" && pwd)
export LW_BENCH_BIN_DIR
LW_BENCH_BIN_DIR=$(cd "$build/bench" && pwd)
mkdir -p "$here/out"
echo "Timings on a shared machine are noisy: each ratio is taken within one back-to-back pair, then min / median."
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  base="$here/${name%_bench}_baseline.py"
  echo "== $name"
  if [ -f "$base" ] && grep -q "^import pairs" "$base"; then
    /usr/bin/python3 "$base" | tee "$here/out/$name.pairs.txt"
    continue
  fi
  /usr/bin/time -v "$b" --benchmark_out="$here/out/$name.json" --benchmark_out_format=json 2> "$here/out/$name.time" \
    | tee "$here/out/$name.txt"
  grep -E "Maximum resident" "$here/out/$name.time" || true
  if [ -f "$base" ]; then
    echo "-- baseline ${name%_bench}_baseline.py"
    /usr/bin/time -v /usr/bin/python3 "$base" 2> "$here/out/$name.baseline.time" | tee "$here/out/$name.baseline.txt"
    grep -E "Maximum resident" "$here/out/$name.baseline.time" || true
  fi
done
