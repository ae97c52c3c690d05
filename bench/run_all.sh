#!/usr/bin/env bash
# Runs every benchmark beside its baselines in one run.
# Benchmarks with a pair-driven baseline (bench/pairs.py) are run by that
# baseline: our binary and the baseline back to back, several pairs, figures
# and ratios as min / median (LW_BENCH_PAIRS, default and least 3). The others
# run once, followed by their baseline script if they have one.
# A benchmark whose work comes out empty or wrong, or whose data is missing,
# stops with a message; the others still run, and the script then exits 1
# naming every benchmark that failed.
# Usage: bench/run_all.sh BUILD_DIR
set -uo pipefail
build=${1:-build-release}
here=$(cd "$(dirname "$0")" && pwd)
export LW_BENCH_BIN_DIR
LW_BENCH_BIN_DIR=$(cd "$build/bench" && pwd) || exit 1
mkdir -p "$here/out"
echo "Timings on a shared machine are noisy: each ratio is taken within one back-to-back pair, then min / median."
echo "Load at start: $(uptime)"
failed=()
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  base="$here/${name%_bench}_baseline.py"
  echo "== $name"
  if [ -f "$base" ] && grep -q "^import pairs" "$base"; then
    /usr/bin/python3 "$base" | tee "$here/out/$name.pairs.txt" || failed+=("$name")
    continue
  fi
  /usr/bin/time -v "$b" --benchmark_out="$here/out/$name.json" --benchmark_out_format=json \
    2> >(tee "$here/out/$name.time" | grep -E "^(BENCHMARK|Command exited|Command terminated|Put the|    /)" >&2) | tee "$here/out/$name.txt" || { failed+=("$name"); continue; }
  grep -E "Maximum resident" "$here/out/$name.time" || true
  if [ -f "$base" ]; then
    echo "-- baseline ${name%_bench}_baseline.py"
    /usr/bin/time -v /usr/bin/python3 "$base" 2> "$here/out/$name.baseline.time" | tee "$here/out/$name.baseline.txt" \
      || failed+=("$name (baseline)")
    grep -E "Maximum resident" "$here/out/$name.baseline.time" || true
  fi
done
echo "Load at end: $(uptime)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
