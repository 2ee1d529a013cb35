#!/usr/bin/env bash
# Builds the Python package into a virtual environment on Debian's
# interpreter, with no network (its packages come from Debian), and runs its
# tests against the programs of a build folder:
#   scripts/test_python.sh [BUILD_DIR]    (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root/${1:-build}" && pwd)"
venv="$root/build-python/venv"
if [ ! -x "$venv/bin/python" ]; then
    /usr/bin/python3 -m venv --system-site-packages "$venv"
fi
# From the repository's root, as a user's `pip install .` (the package's own
# folder and its source distribution are tested by python/tests/test_packaging.py).
"$venv/bin/pip" install --quiet --no-build-isolation --no-index "$root"
# -P: the tests import the installed package, not the source folder.
cd "$root"
KESTRANE_BUILD="$build" "$venv/bin/python" -P -m pytest -q -p no:cacheprovider python/tests
