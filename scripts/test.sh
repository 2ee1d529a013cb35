#!/usr/bin/env bash
# Sets up, configures, builds and runs every test: in the normal optimised
# build, again with AddressSanitizer and UndefinedBehaviorSanitizer, then
# the installed programs and library (scripts/test_install.sh), every fuzz
# target for a short fixed time (15 seconds each, about two minutes in all),
# and last the Python package, built into a virtual environment on Debian's
# interpreter (/usr/bin/python3) and tested against the programs of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc 2>/dev/null || echo 2)

run() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run build -DKESTRANE_BENCH=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run build-asan -DKESTRANE_SANITIZE=ON -DKESTRANE_BENCH=OFF
bash scripts/test_install.sh build
bash scripts/fuzz.sh 15
bash scripts/test_python.sh build
