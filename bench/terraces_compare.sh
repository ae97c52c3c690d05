#!/usr/bin/env bash
# Same floors before and after a change: runs two builds of terraces_bench
# (the one before the change, the one after) at the given sizes, each
# writing its reports and drawings into its own folder, then compares the
# two folders byte for byte and prints each run's time and peak memory.
# Usage: bench/terraces_compare.sh BEFORE_BIN AFTER_BIN [HECTARES...]
# (default sizes 50 200; 1000 takes minutes).
set -euo pipefail
before=$1
after=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50 200)
out=$(mktemp -d)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for ha in "${sizes[@]}"; do
  for side in before after; do
    bin=$before
    [ "$side" = after ] && bin=$after
    mkdir -p "$out/$side"
    LW_TERRACE_BENCH_OUT="$out/$side" /usr/bin/time -v "$bin" --benchmark_filter="BM_Terraces/$ha/" \
      > "$out/$side/$ha.out" 2> "$out/$side/$ha.time"
    echo "$side ${ha} ha: $(grep -o 'BM_Terraces[^ ]* *[0-9]* ms' "$out/$side/$ha.out" | awk '{print $2, $3}')," \
      "peak $(grep 'Maximum resident' "$out/$side/$ha.time" | awk '{print $NF}') kB"
  done
  for ext in txt dxf; do
    f="terraces_${ha}ha.$ext"
    if cmp -s "$out/before/$f" "$out/after/$f"; then
      echo "  $f identical"
    else
      echo "  $f DIFFERS"
      status=1
    fi
  done
done
rm -rf "$out"
exit $status
