#!/usr/bin/env bash
# Fuzzes every target for the given seconds each (default 60) on all cores,
# with AddressSanitizer and UndefinedBehaviorSanitizer:
#   scripts/fuzz.sh [seconds]
# Targets: the tree-file reader with classification, the training-file
# reader, a whole small training run, the forest-file reader with the vote,
# the archive reader, the label-map reader, and the picture of a tree over its
# training file. Each finding is copied into
# fuzz/regressions/<target>/, which the test suite replays; the script then
# fails, so that the finding is mended and committed with its regression file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
jobs="$(nproc 2>/dev/null || echo 2)"
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_FUZZ=ON \
    -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

found=0
for target in tree_file training_file training_run forest_file archive_file label_map picture; do
    work="$build/fuzz-work/$target"
    findings="$build/fuzz-findings/$target"
    # Only this run's findings: those of an earlier run were copied then.
    rm -rf "$findings"
    mkdir -p "$work" "$findings"
    echo "== $target: ${seconds}s on $jobs cores"
    status=0
    "$build/fuzz_$target" -fork="$jobs" -max_total_time="$seconds" -timeout=20 \
        -artifact_prefix="$findings/" "$work" "$build/fuzz-corpus/$target" \
        "$root/fuzz/regressions/$target" >"$build/fuzz-$target.log" 2>&1 || status=$?
    grep -E "^#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|cov:" \
        "$build/fuzz-$target.log" | tail -n 2 || true
    for finding in "$findings"/*; do
        [ -e "$finding" ] || continue
        cp "$finding" "$root/fuzz/regressions/$target/"
        echo "   finding: fuzz/regressions/$target/$(basename "$finding")"
        found=1
    done
    if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
        echo "   the fuzzer ended with status $status; see $build/fuzz-$target.log"
        found=1
    fi
done
if [ "$found" -ne 0 ]; then
    echo "fuzzing found faults: mend them and commit their regression files"
    exit 1
fi
echo "fuzzing found nothing"
