#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what a user gets: the
# programs with their version, and the library with its public header and
# CMake package, by building another project against them (tests/install):
#   scripts/test_install.sh [BUILD_DIR]    (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root/${1:-build}" && pwd)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
version=$(sed -nE 's/^project\(Kestrane VERSION ([0-9.]+) .*/\1/p' "$root/CMakeLists.txt")
for program in kestrane kestrane-classify kestrane-convert kestrane-forest kestrane-show \
    kestrane-make-cbf; do
    got=$("$prefix/usr/bin/$program" --version)
    [ "$got" = "$program $version" ] || { echo "$program --version: $got"; exit 1; }
done
# The public header and what it includes, not the trainer's own header.
[ -f "$prefix/usr/include/kestrane/kestrane_core.h" ] || { echo "no public header"; exit 1; }
[ ! -e "$prefix/usr/include/kestrane/core/Kestrane.h" ] || { echo "Kestrane.h installed"; exit 1; }
cmake -S "$root/tests/install" -B "$prefix/user" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/user" >/dev/null
out=$("$prefix/user/kestrane_user")
expected=$(printf '%s\n1\n2\n1\n2\n1\n2' "$version")
[ "$out" = "$expected" ] || { echo "the installed library's tree: $out"; exit 1; }
echo "install: programs, library, public header and CMake package of $version work from $prefix/usr"
