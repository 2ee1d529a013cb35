#!/usr/bin/env bash
# The main job from a fresh clone: builds the programs, makes Cylinder-Bell-
# Funnel example data, trains a shapelet tree on the training file, shows the
# tree file, and applies the tree to the test file. Everything it writes goes
# to out/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

mkdir -p out
cd out
# 10 training and 100 test series per class, seed 1.
../build-demo/kestrane-make-cbf cbf_train.txt cbf_test.txt 10 100 1
export KESTRANE_SEED="${KESTRANE_SEED:-1}"
../build-demo/kestrane cbf_train.txt 3 30 128 10 2 10 10 cbf_tree.txt cbf_time.txt
echo
echo "==== out/cbf_tree.txt ===="
cat cbf_tree.txt
echo "==== the tree applied to out/cbf_test.txt ===="
../build-demo/kestrane-classify cbf_tree.txt cbf_test.txt 300 cbf_predictions.txt
