#!/usr/bin/env bash
# The main job from a fresh clone: builds the programs, makes Cylinder-Bell-
# Funnel example data, trains a shapelet tree on the training file, shows the
# tree file, draws it as a picture, and applies the tree to the test file
# (with the way of every series explained, and one of them drawn); then grows
# a forest of trees on the same data, applies it too and draws its summary.
# Everything it writes goes to out/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
# The programs by their plain names, so that the tree file's command line
# (the picture's title) reads as a user would type it.
export PATH="$root/build-demo:$PATH"

mkdir -p out
cd out
# 10 training and 100 test series per class, seed 1.
kestrane-make-cbf cbf_train.txt cbf_test.txt 10 100 1
export KESTRANE_SEED="${KESTRANE_SEED:-1}"
kestrane cbf_train.txt 3 30 128 10 2 10 10 cbf_tree.txt cbf_time.txt
echo
echo "==== out/cbf_tree.txt ===="
cat cbf_tree.txt
echo "==== the picture of the tree ===="
kestrane-show cbf_tree.txt cbf_train.txt
echo "Open out/cbf_tree.svg in a browser: the tree, and for every test its shapelet"
echo "and the distances of the training series (docs/cbf_tree.svg is a copy)."
echo "==== the tree applied to out/cbf_test.txt ===="
kestrane-classify --explain cbf_explained.txt cbf_tree.txt cbf_test.txt 300 cbf_predictions.txt
echo "==== the way of test series 5 through the tree ===="
kestrane-show --series 5 --test cbf_test.txt cbf_tree.txt cbf_train.txt 30 cbf_series.svg
echo "out/cbf_explained.txt gives every test series' way (docs/cbf_series.svg is a copy"
echo "of the picture of series 5's way)."
echo "==== a forest of 200 drawn trees on out/cbf_train.txt ===="
kestrane-forest cbf_train.txt 3 30 128 5 cbf_forest.txt
echo "==== the forest applied to out/cbf_test.txt ===="
kestrane-classify --votes cbf_votes.txt cbf_forest.txt cbf_test.txt all cbf_forest_predictions.txt
echo "==== the forest's summary ===="
kestrane-show cbf_forest.txt cbf_train.txt 30 cbf_forest.svg
echo "Open out/cbf_forest.svg: its trees, the lengths and places its tests use, and the"
echo "tests that decide most (docs/cbf_forest.svg is a copy)."
