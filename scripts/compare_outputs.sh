#!/usr/bin/env bash
# Checks that a change leaves every program's output as it was: builds REV
# (a commit, e.g. HEAD~1) beside the working tree, runs the same cases with
# both builds (every program, good and bad inputs, with each thread count),
# and compares what they print (times masked), their exit status and every
# file they write, byte for byte.
#
#   scripts/compare_outputs.sh [--threads "1 15"] [--keep DIR] REV
#
# The cases use example data made by the working tree's kestrane-make-cbf,
# small files written here, and the shared data sets (../shared/data) where
# they are present. Exits 0 when the outputs are identical, 1 with a diff
# otherwise. --keep DIR keeps both builds' outputs in DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
threads="1 $(nproc 2>/dev/null || echo 2)"
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --threads) threads="$2"; shift 2 ;;
        --keep) keep="$2"; shift 2 ;;
        *) break ;;
    esac
done
if [ $# -ne 1 ]; then
    sed -n '2,14p' "$0"
    exit 1
fi
rev="$1"
shared="$(cd "$root/.." && pwd)/shared/data"

work="$(mktemp -d)"
cleanup() {
    git -C "$root" worktree remove --force "$work/old-src" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

build() {  # build SOURCE_DIR BUILD_DIR
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF \
        -DKESTRANE_BENCH=OFF >/dev/null
    cmake --build "$2" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
}
build "$root" "$root/build-compare"
git -C "$root" worktree add --detach "$work/old-src" "$rev" >/dev/null 2>&1
build "$work/old-src" "$work/old-build"

# The inputs every case may read, made once.
inputs="$work/inputs"
mkdir -p "$inputs"
(
    cd "$inputs"
    "$root/build-compare/kestrane-make-cbf" cbf_train.txt cbf_test.txt 10 20 1 >/dev/null
    "$root/build-compare/kestrane-make-cbf" cbf5_train.txt cbf5_test.txt 5 5 9 >/dev/null
    # Unequal lengths, NaN padding, a large offset, text-free tokens.
    awk '{n = NF - (NR % 7) * 9; s = $1; for (i = 2; i <= n; i++) s = s " " $i;
          if (NR % 3 == 0) s = s " NaN NaN"; print s}' cbf_train.txt >unequal.txt
    awk '{s = $1; for (i = 2; i <= NF; i++) s = s " " ($i * 0.001 + 1e6); print s}' \
        cbf_train.txt >offset.txt
    awk 'NR <= 12 {s = ($1 == 1 ? 5 : ($1 == 2 ? -3 : 40)); for (i = 2; i <= NF; i++) s = s "," $i;
          print s}' cbf_train.txt >relabelled.txt
    printf '1 1 2 3\n2 x 3\n' >bad_token.txt
    printf '1 1 2 3 4 5 6\n2 1 inf 3 4 5 6\n' >bad_value.txt
    printf '1 1 2 3 4 5 6 7\n\n2 7 6 5 4 3 2 1\n' >blank_line.txt
    cat >small.ts <<'EOF'
# a comment
@problemName small
@timeStamps false
@univariate true
@classLabel true up down
@data
1,2,3,4,5,6,7,8,9,10:up
10,9,8,7,6,5,4,3,2,1:down
1,2,3,4,5,6,7,8,?,?:up
3,2,1,2,3,2,1,2,3,2:down
EOF
    cat >multi.ts <<'EOF'
@problemName multi
@univariate false
@dimensions 2
@classLabel true a b
@data
1,2,3,4,5,6:6,5,4,3,2,1:a
6,5,4,3,2,1:1,2,3,4,5,6:b
1,3,2,4,3,5:5,3,4,2,3,1:a
EOF
    cat >small.arff <<'EOF'
@relation small
@attribute t1 numeric
@attribute t2 numeric
@attribute t3 numeric
@attribute t4 numeric
@attribute t5 numeric
@attribute class {neg,pos}
@data
1,2,3,4,5,pos
5,4,3,2,1,neg
1,2,3,4,?,pos
EOF
    printf '2.0 1 2 3 4 5 6\n1.0 6 5 4 3 2 1\n' >delimited.csv
    for f in GunPoint ItalyPowerDemand Coffee; do
        if [ -f "$shared/$f/${f}_TRAIN" ]; then
            cp "$shared/$f/${f}_TRAIN" "$shared/$f/${f}_TEST" .
        fi
    done
    if [ -f "$shared/BasicMotions/BasicMotions_TRAIN.ts" ]; then
        cp "$shared/BasicMotions/BasicMotions_TRAIN.ts" "$shared/BasicMotions/BasicMotions_TEST.ts" .
    fi
)

# The cases: a name, then the command as run in a fresh folder holding the
# inputs (programs by their plain names, so that the command lines written
# into files are the same for both builds). A case runs only when every
# input file it names is present.
cases() {
    cat <<'EOF'
train_cbf|kestrane cbf_train.txt 3 30 128 5 1
train_cbf_rk|kestrane cbf_train.txt 3 30 60 10 3 5 5 t.txt ti.txt
train_cbf_negk|kestrane cbf_train.txt 3 30 40 5 2 10 -5
train_cbf_k0|kestrane cbf_train.txt 3 30 40 5 2 3 0
train_cbf_more_classes|kestrane cbf_train.txt 7 30 30 5 1
train_cbf_few|kestrane cbf_train.txt 3 12 128 100 7
train_cbf_beyond|kestrane cbf_train.txt 3 30 400 120 9
train_cbf5|kestrane cbf5_train.txt 3 15 128 5 1 20 20
train_unequal|kestrane unequal.txt 3 30 128 5 3
train_offset|kestrane offset.txt 3 30 64 5 3
train_relabelled|kestrane relabelled.txt 3 12 64 5 4
train_usage|kestrane cbf_train.txt 3 30 128 5
train_no_args|kestrane
train_missing|kestrane nothing.txt 3 30 128 5 1
train_max_below_min|kestrane cbf_train.txt 3 30 4 5 1
train_step0|kestrane cbf_train.txt 3 30 40 5 0
train_instances0|kestrane cbf_train.txt 3 0 40 5 1
train_few_lines|kestrane cbf_train.txt 3 31 40 5 1
train_too_many_classes|kestrane cbf_train.txt 2 30 40 5 1
train_bad_token|kestrane bad_token.txt 2 2 3 1 1
train_bad_value|kestrane bad_value.txt 2 2 6 5 1
train_blank_line|kestrane blank_line.txt 2 2 7 5 1
train_same_files|kestrane cbf_train.txt 3 30 40 5 1 10 10 x.txt x.txt
train_gunpoint|kestrane GunPoint_TRAIN 2 50 150 5 1
train_italy|kestrane ItalyPowerDemand_TRAIN 2 67 24 5 1
train_coffee|kestrane Coffee_TRAIN 2 28 286 5 20
classify_tree|kestrane cbf_train.txt 3 30 128 5 3 >/dev/null && kestrane-classify tree.txt cbf_test.txt all pred.txt
classify_tree_count|kestrane cbf_train.txt 3 30 128 5 3 >/dev/null && kestrane-classify tree.txt cbf_test.txt 7
classify_shorter|kestrane cbf_train.txt 3 30 128 5 3 >/dev/null && kestrane-classify tree.txt unequal.txt
classify_usage|kestrane-classify
classify_missing_tree|kestrane-classify none.txt cbf_test.txt
classify_malformed|kestrane-classify cbf_test.txt cbf_test.txt
classify_bad_test|kestrane cbf_train.txt 3 30 40 5 3 >/dev/null && kestrane-classify tree.txt bad_token.txt
forest|kestrane-forest --trees 6 cbf_train.txt 3 30 128 5 forest.txt
forest_opts|kestrane-forest --trees 5 --step 3 --rounds 4 --top-k 3 --differences 0.2 cbf_train.txt 3 30 60 5 f.txt
forest_unequal|kestrane-forest --trees 4 unequal.txt 3 30 128 5 f.txt
forest_usage|kestrane-forest
forest_bad_option|kestrane-forest --trees 0 cbf_train.txt 3 30 128 5
forest_classify|kestrane-forest --trees 6 cbf_train.txt 3 30 128 5 forest.txt >/dev/null && kestrane-classify --votes votes.txt forest.txt cbf_test.txt all pred.txt
forest_gunpoint|kestrane-forest --trees 8 GunPoint_TRAIN 2 50 150 5 gp.txt && kestrane-classify gp.txt GunPoint_TEST
convert_ts|kestrane-convert small.ts small.txt
convert_ts_fill|kestrane-convert --fill linear small.ts small.txt
convert_multi_dim|kestrane-convert --dim 2 multi.ts m.txt
convert_multi_nodim|kestrane-convert multi.ts m.txt
convert_arff|kestrane-convert small.arff a.txt && kestrane-convert --labels a.txt.labels small.arff b.txt
convert_delimited|kestrane-convert delimited.csv d.txt
convert_usage|kestrane-convert
convert_basic|kestrane-convert --dim 1 BasicMotions_TRAIN.ts bm.txt && kestrane-convert --dim 1 --labels bm.txt.labels BasicMotions_TEST.ts bmt.txt && kestrane bm.txt 4 40 100 5 5 >/dev/null && kestrane-classify --labels bm.txt.labels tree.txt bmt.txt all p.txt
show|kestrane cbf_train.txt 3 30 128 5 3 >/dev/null && kestrane-show tree.txt cbf_train.txt
show_named|kestrane cbf_train.txt 3 30 128 5 3 >/dev/null && kestrane-show tree.txt cbf_train.txt 30 pic.svg
show_mismatch|kestrane cbf_train.txt 3 30 128 5 3 >/dev/null && kestrane-show tree.txt cbf_test.txt
show_usage|kestrane-show
show_gunpoint|kestrane GunPoint_TRAIN 2 50 150 5 5 >/dev/null && kestrane-show tree.txt GunPoint_TRAIN
make_cbf|kestrane-make-cbf a.txt b.txt 3 4 17
make_cbf_usage|kestrane-make-cbf
EOF
}

mask() {
    sed -E 's/[0-9]+\.[0-9]+ sec/T sec/g; s/^; time =>.*/; time => T/'
}

# run_all BIN_DIR OUT_DIR
run_all() {
    local bin=$1 out=$2 t name command dir
    for t in $threads; do
        while IFS='|' read -r name command; do
            local needed=1 word
            for word in $command; do
                case "$word" in
                    *_TRAIN|*_TEST|*_TRAIN.ts|*_TEST.ts) [ -f "$inputs/$word" ] || needed=0 ;;
                esac
            done
            [ "$needed" -eq 1 ] || continue
            dir="$work/run/$name"
            rm -rf "$dir"
            mkdir -p "$dir"
            cp "$inputs"/* "$dir"/
            local status=0
            (cd "$dir" && PATH="$bin:$PATH" KESTRANE_SEED=7 KESTRANE_THREADS="$t" \
                bash -c "$command" >"$work/stdout" 2>"$work/stderr") || status=$?
            local case_out="$out/$t/$name"
            mkdir -p "$case_out"
            mask <"$work/stdout" >"$case_out/stdout"
            cp "$work/stderr" "$case_out/stderr"
            echo "$status" >"$case_out/status"
            for f in "$dir"/*; do
                [ -e "$inputs/$(basename "$f")" ] && cmp -s "$f" "$inputs/$(basename "$f")" && continue
                mask <"$f" >"$case_out/file-$(basename "$f")"
            done
        done < <(cases)
    done
}

run_all "$work/old-build" "$work/old"
run_all "$root/build-compare" "$work/new"
[ -n "$keep" ] && mkdir -p "$keep" && cp -r "$work/old" "$work/new" "$keep"/
count=$(find "$work/new" -name status | wc -l)
if diff -r "$work/old" "$work/new" >"$work/diff"; then
    echo "outputs identical: $count case runs (threads: $threads) against $rev"
else
    cat "$work/diff"
    echo "outputs differ from $rev (above)"
    exit 1
fi
