#!/bin/bash
# The forest's test accuracy and fit time on the archive's sets: for each set
# and each seed, kestrane-forest on the training half (every length from 5 up
# to the series' length, the options given here added), kestrane-classify on
# the test half; then per set the mean accuracy and fit wall time over the
# seeds, and the mean over the sets.
#
#   scripts/forest_accuracy.sh [--build DIR] [--seeds "1 2 3"] [--sets "A B"] [forest options...]
#
#   scripts/forest_accuracy.sh                      # the default forest
#   scripts/forest_accuracy.sh --search searched    # the searched forest
#   KESTRANE_THREADS=1 scripts/forest_accuracy.sh --seeds 1 --sets "OSULeaf ACSF1"
#
# The sets are read from KESTRANE_SHARED_DATA, else from shared/data beside
# the checkout (../shared/data from the repository's root), in the trainer's
# format: NAME/NAME_TRAIN and NAME/NAME_TEST. The programs are those of
# --build (default: build, made by scripts/test.sh or cmake).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
seeds="1 2 3"
sets="GunPoint ItalyPowerDemand OSULeaf ACSF1 Coffee Chinatown"
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$(cd "$2" && pwd)"; shift 2 ;;
        --seeds) seeds="$2"; shift 2 ;;
        --sets) sets="$2"; shift 2 ;;
        *) break ;;
    esac
done
data="${KESTRANE_SHARED_DATA:-$(cd "$root/.." && pwd)/shared/data}"
for program in kestrane-forest kestrane-classify; do
    if [ ! -x "$build/$program" ]; then
        echo "$build/$program is missing: build it first (cmake -S . -B build && cmake --build build)" >&2
        exit 1
    fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%-18s %8s %10s\n' set accuracy "fit wall"
for set in $sets; do
    train="$data/$set/${set}_TRAIN"
    test="$data/$set/${set}_TEST"
    if [ ! -f "$train" ] || [ ! -f "$test" ]; then
        echo "$train or its _TEST is missing: set KESTRANE_SHARED_DATA to the folder of the sets" >&2
        exit 1
    fi
    n=$(grep -c . "$train")
    length=$(($(head -1 "$train" | wc -w) - 1))
    classes=$(cut -d' ' -f1 "$train" | sort -u | wc -l)
    for seed in $seeds; do
        KESTRANE_SEED=$seed "$build/kestrane-forest" --quiet "$@" "$train" "$classes" "$n" \
            "$length" 5 "$work/forest.txt" >"$work/grown.txt"
        wall=$(sed -n 's/^Total time = \([0-9.]*\) sec wall.*/\1/p' "$work/grown.txt")
        accuracy=$("$build/kestrane-classify" "$work/forest.txt" "$test" all |
            sed -n 's/^Accuracy = \([0-9.]*\)%.*/\1/p')
        echo "$set $seed $accuracy $wall"
    done
done | awk '{
        if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 }
        acc[$1] += $3 / 100; wall[$1] += $4; runs[$1]++
    }
    END {
        for (i = 1; i <= k; i++) {
            s = order[i]
            printf "%-18s %8.4f %9.2fs\n", s, acc[s] / runs[s], wall[s] / runs[s]
            mean += acc[s] / runs[s]
        }
        if (k > 0) printf "%-18s %8.4f\n", "mean", mean / k
    }'
