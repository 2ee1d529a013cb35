#!/usr/bin/env bash
# Times one training run: CPU seconds, wall seconds and peak resident memory
# (from /usr/bin/time -v), then the trainer's own stage summary.
#   scripts/bench_run.sh TRAIN_FILE NUM_CLASS NUM_INSTANCE MAX_LEN MIN_LEN STEP [R] [TOP_K]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 6 ]; then
    sed -n '2,4p' "$0"
    exit 1
fi
bin="$root/build/kestrane"
if [ ! -x "$bin" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j "$(nproc)" --target kestrane >/dev/null
fi
train="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/time -v "$bin" "$train" "$@" 10 10 tree.txt time.txt >out.txt 2>time.log
awk -F': ' '
    /User time/ {u=$2} /System time/ {s=$2} /Elapsed \(wall/ {w=$2} /Maximum resident/ {r=$2}
    END {printf "cpu_seconds=%.3f wall=%s peak_rss_mb=%.1f\n", u+s, w, r/1024}' time.log
sed -n '/^num_class=.*percent_mask=0.25 $/,$p' out.txt
