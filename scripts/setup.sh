#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzing and the
# benchmarks need, where they are missing:
#   scripts/setup.sh [test]
# Without an argument only what the programs need (a C++ compiler and CMake);
# with "test" also GoogleTest, Google Benchmark, clang with libFuzzer, and
# Debian's Python 3 with what the Python package builds and tests with
# (pandas and Jupyter's nbconvert among them).
set -euo pipefail
packages=(g++ cmake make)
if [ "${1:-}" = "test" ]; then
    packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-dev)
    packages+=(python3 python3-dev python3-venv python3-pip-whl python3-setuptools python3-wheel
               pybind11-dev python3-pybind11 python3-numpy python3-sklearn python3-joblib
               python3-dask python3-distributed python3-pytest)
    # Series of several channels as nested DataFrames, and a notebook
    # exported with nbconvert.
    packages+=(python3-pandas jupyter-nbconvert python3-ipykernel)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
