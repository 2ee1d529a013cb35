#!/usr/bin/env bash
# Times whole training runs: wall seconds, CPU seconds and peak resident
# memory (from /usr/bin/time -v), one thread and all threads, the best of a
# few repetitions, with the trainer's own stage summary.
#
#   scripts/bench_run.sh [--compare REV] [--threads N] [--repeat K] \
#       TRAIN_FILE NUM_CLASS NUM_INSTANCE MAX_LEN MIN_LEN STEP [R] [TOP_K]
#   scripts/bench_run.sh [--compare REV] [--threads N] [--repeat K] --shared
#   scripts/bench_run.sh [--compare REV] [--threads N] [--repeat K] --large
#
# --compare REV also builds REV (a commit, e.g. HEAD~1) beside the working
# tree, runs both builds in turn on the same input and prints the ratio, and
# checks that both write the same output and tree file (times aside): a
# change is judged by a ratio in one run, not by absolute times on a noisy
# machine. --shared runs the shared data sets on their full search: GunPoint
# and ItalyPowerDemand in the trainer's layout, in the folder
# KESTRANE_SHARED_DATA names, else in shared/data beside the checkout
# (../shared/data from the repository's root). --large generates (seeded, with kestrane-make-walks, into
# build-bench/large) and runs the large inputs: 2,000 x 100 of 500 classes,
# 20,000 x 1,000, 200 x 20,000 and one series of 22 million values, lengths
# 20 to 30 at step 1, R 10, top_k 10; K defaults to 1 there. N defaults to
# the machine's hardware threads, K to 3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
compare="" threads="$(nproc 2>/dev/null || echo 2)" repeat="" shared=0 large=0
while [ $# -gt 0 ]; do
    case "$1" in
        --compare) compare="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --shared) shared=1; shift ;;
        --large) large=1; shift ;;
        *) break ;;
    esac
done
if [ "$shared" -eq 0 ] && [ "$large" -eq 0 ] && [ $# -lt 6 ]; then
    sed -n '2,24p' "$0"
    exit 1
fi

# The training files a run needs, checked before anything is built: a
# missing one is named, with where it is looked for and how to make it.
need() {  # need FILE...
    local missing=0 f
    for f in "$@"; do
        if [ ! -f "$f" ]; then
            echo "bench_run.sh: $f is missing." >&2
            missing=1
        fi
    done
    return "$missing"
}
if [ "$shared" -eq 1 ]; then
    data="${KESTRANE_SHARED_DATA:-$(cd "$root/.." && pwd)/shared/data}"
    if ! need "$data/GunPoint/GunPoint_TRAIN" "$data/ItalyPowerDemand/ItalyPowerDemand_TRAIN"; then
        cat >&2 <<MISSING
--shared runs GunPoint and ItalyPowerDemand of the UCR archive in the
trainer's layout, NAME/NAME_TRAIN under $data.
Set KESTRANE_SHARED_DATA to the folder that holds them, or make them from
the archive's .ts files (timeseriesclassification.com), for each NAME:
  kestrane-convert NAME_TRAIN.ts $data/NAME/NAME_TRAIN
MISSING
        exit 1
    fi
elif [ "$large" -eq 0 ]; then
    need "$1" || exit 1
fi
if [ -z "$repeat" ]; then
    repeat=3
    [ "$large" -eq 1 ] && repeat=1
fi

build() {  # build SOURCE_DIR BUILD_DIR TARGET...
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF \
        -DKESTRANE_BENCH=OFF >/dev/null
    local dir=$2
    shift 2
    cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target "$@" >/dev/null
}
build "$root" "$root/build-bench" kestrane kestrane-make-walks
new="$root/build-bench/kestrane"
old=""
work="$(mktemp -d)"
cleanup() {
    if [ -n "$compare" ] && [ -d "$work/old-src" ]; then
        git -C "$root" worktree remove --force "$work/old-src" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
if [ -n "$compare" ]; then
    git -C "$root" worktree add --detach "$work/old-src" "$compare" >/dev/null 2>&1
    build "$work/old-src" "$work/old-build" kestrane
    old="$work/old-build/kestrane"
fi

mask() { sed -E 's/= +[0-9.]+ sec/= T sec/; s/^; time =>.*/; time => T/' "$1"; }

# run BIN THREADS ARGS...: prints "wall cpu rss_mb" of the best of K runs
run() {
    local bin=$1 t=$2 best=""
    shift 2
    for _ in $(seq "$repeat"); do
        # By its plain name, so that the tree file's command line is the same.
        if ! (cd "$work" && PATH="$(dirname "$bin"):$PATH" KESTRANE_THREADS="$t" KESTRANE_SEED=1 \
            /usr/bin/time -v kestrane "$@" tree.txt time.txt >out.txt 2>time.log); then
            echo "bench_run.sh: kestrane $* failed:" >&2
            grep -v -E '^\s|^Command (being timed|exited)' "$work/time.log" >&2 || true
            tail -n 3 "$work/out.txt" >&2
            exit 1
        fi
        local line
        line=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2}
            /Elapsed \(wall/ {n=split($2, p, ":"); w=p[n] + (n > 1 ? 60 * p[n-1] : 0)}
            /Maximum resident/ {r=$2}
            END {printf "%.3f %.3f %.1f\n", w, u + s, r / 1024}' "$work/time.log")
        if [ -z "$best" ] || awk -v a="$line" -v b="$best" \
            'BEGIN {split(a, x, " "); split(b, y, " "); exit !(x[1] < y[1])}'; then
            best=$line
            cp "$work/out.txt" "$work/best-$t.txt"
            cp "$work/tree.txt" "$work/tree-$t.txt"
        fi
    done
    echo "$best"
}

measure() {  # measure NAME ARGS...
    local name=$1
    shift
    echo "== $name: kestrane $*"
    for t in 1 "$threads"; do
        local now
        now=$(run "$new" "$t" "$@") || exit 1
        read -r nw nc nr <<<"$now"
        local stages
        stages=$(grep -E "Time (Create|Rand|Score|Compute)" "$work/best-$t.txt" |
            awk '{printf "%s%s", sep, $NF == "sec" ? $(NF-1) : $NF; sep="/"}')
        if [ -n "$old" ]; then
            mv "$work/best-$t.txt" "$work/new-$t.txt"
            mv "$work/tree-$t.txt" "$work/newtree-$t.txt"
            local was
            was=$(run "$old" "$t" "$@") || exit 1
            read -r ow oc orss <<<"$was"
            local same="outputs identical"
            if ! cmp -s <(mask "$work/new-$t.txt") <(mask "$work/best-$t.txt") ||
                ! cmp -s <(mask "$work/newtree-$t.txt") <(mask "$work/tree-$t.txt"); then
                same="OUTPUTS DIFFER"
            fi
            printf "  threads=%-3s new %7.3fs cpu %7.3fs %6.1f MB | old %7.3fs %6.1f MB | %5.2fx | stages %s | %s\n" \
                "$t" "$nw" "$nc" "$nr" "$ow" "$orss" "$(awk -v a="$ow" -v b="$nw" 'BEGIN {printf "%.2f", a / b}')" \
                "$stages" "$same"
        else
            printf "  threads=%-3s %7.3fs wall %7.3fs cpu %6.1f MB | stages %s\n" \
                "$t" "$nw" "$nc" "$nr" "$stages"
        fi
    done
}

if [ "$large" -eq 1 ]; then
    large_dir="$root/build-bench/large"
    mkdir -p "$large_dir"
    walks() {  # walks NAME SERIES LENGTH CLASSES: the file, made once
        [ -f "$large_dir/$1" ] ||
            "$root/build-bench/kestrane-make-walks" "$large_dir/$1" "$2" "$3" "$4" 1
        echo "$large_dir/$1"
    }
    measure walks-2000x100-500-classes "$(walks w2000x100c500.txt 2000 100 500)" \
        500 2000 30 20 1 10 10
    measure walks-20000x1000 "$(walks w20000x1000.txt 20000 1000 2)" 2 20000 30 20 1 10 10
    measure walks-200x20000 "$(walks w200x20000.txt 200 20000 2)" 2 200 30 20 1 10 10
    measure walks-1x22M "$(walks w1x22M.txt 1 22000000 1)" 1 1 30 20 1 10 10
elif [ "$shared" -eq 1 ]; then
    measure GunPoint "$data/GunPoint/GunPoint_TRAIN" 2 50 150 5 1 10 10
    measure ItalyPowerDemand "$data/ItalyPowerDemand/ItalyPowerDemand_TRAIN" 2 67 24 5 1 10 10
else
    train="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    shift
    args=("$@")
    [ ${#args[@]} -lt 6 ] && args+=(10)
    [ ${#args[@]} -lt 7 ] && args+=(10)
    measure "$(basename "$train")" "$train" "${args[@]}"
fi
