#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzing and the
# benchmarks need, where they are missing:
#   scripts/setup.sh [test]
# Without an argument only what the programs need (a C++ compiler and CMake);
# with "test" also GoogleTest, Google Benchmark and clang with libFuzzer.
set -euo pipefail
packages=(g++ cmake make)
if [ "${1:-}" = "test" ]; then
    packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-dev)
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
