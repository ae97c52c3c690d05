#!/usr/bin/env bash
# Runs every benchmark with its Python baseline side by side in one run.
# Usage: bench/run_all.sh BUILD_DIR
set -euo pipefail
build=${1:-build-release}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/out"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  /usr/bin/time -v "$b" --benchmark_out="$here/out/$name.json" --benchmark_out_format=json 2> "$here/out/$name.time" \
    | tee "$here/out/$name.txt"
  grep -E "Maximum resident" "$here/out/$name.time" || true
  base="$here/${name%_bench}_baseline.py"
  if [ -f "$base" ]; then
    echo "-- baseline ${name%_bench}_baseline.py"
    /usr/bin/time -v /usr/bin/python3 "$base" 2> "$here/out/$name.baseline.time" | tee "$here/out/$name.baseline.txt"
    grep -E "Maximum resident" "$here/out/$name.baseline.time" || true
  fi
done
