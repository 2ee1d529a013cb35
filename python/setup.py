"""Builds the kestrane package and its extension kestrane._core from the
library core's sources.

The sources are those src/core_sources.txt lists (the list CMakeLists.txt
builds the programs' core from), compiled with the project's flags: -O2,
no fused multiply-add, never fast-math, so that trees are the trainer's to
the byte. The version is the one CMakeLists.txt gives the project.

The package builds from three places, each the folder pip or a build tool
is run on:
- the repository's python/ folder: the core is its parent, the repository;
- the repository's root, through the root's setup.py: the core is there, the
  package in python/;
- a source distribution of either: one made from python/ carries a copy of
  the core in core/, one made from the root has the repository's layout.
"""
import os
import re
import shutil
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

# The folder being built (pip and the build tools run setup.py in it), and
# the package's own folder within it.
BASE = Path.cwd()
PACKAGE = Path(__file__).resolve().parent
CORE_LIST = Path("src") / "core_sources.txt"


def find_core():
    """The folder that holds the core's sources and CMakeLists.txt."""
    for folder in (BASE, BASE / "core", BASE.parent):
        if (folder / CORE_LIST).is_file() and (folder / "CMakeLists.txt").is_file():
            return folder
    raise SystemExit(
        "the core's sources are not here: build the package from the repository (its root or its "
        "python/ folder) or from a source distribution of it"
    )


CORE = find_core()


def relative(path):
    """path relative to the folder being built, as setuptools wants paths."""
    return os.path.relpath(path, BASE)


CORE_SOURCES = [
    relative(CORE / line.strip())
    for line in (CORE / CORE_LIST).read_text().splitlines()
    if line.strip() and not line.startswith("#")
]
VERSION = re.search(
    r"project\(Kestrane VERSION ([0-9.]+)", (CORE / "CMakeLists.txt").read_text()
).group(1)

# The flags of the project's release build; the interpreter's own -g, -O and
# -fwrapv are dropped so that the core compiles as the programs' does.
PROJECT_FLAGS = ["-O2", "-DNDEBUG", "-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra"]
DROPPED = {"-g", "-fwrapv", "-O0", "-O1", "-O2", "-O3", "-Os"}


class BuildCore(build_ext):
    def finalize_options(self):
        super().finalize_options()
        # Objects are not rebuilt when only a header changed: build whole.
        self.force = True

    def build_extensions(self):
        for attr in ("compiler_so", "compiler_cxx"):
            command = getattr(self.compiler, attr, None)
            if command:
                setattr(self.compiler, attr, [w for w in command if w not in DROPPED])
        super().build_extensions()


class SdistWithCore(sdist):
    """A source distribution that builds alone: made outside the core's
    folder (from python/), it carries a copy of the core's headers and
    sources and of CMakeLists.txt in core/."""

    def make_release_tree(self, base_dir, files):
        # The extension's sources outside this folder are not the
        # distribution's files: the copy below carries them.
        inside = [f for f in files if not Path(f).parts or Path(f).parts[0] != ".."]
        super().make_release_tree(base_dir, inside)
        if CORE in (BASE, BASE / "core"):
            return
        target = Path(base_dir) / "core"
        def not_core(folder, names):
            return [
                n
                for n in names
                if n == "programs" or Path(folder, n).is_file() and not n.endswith((".h", ".cpp", ".txt"))
            ]

        shutil.copytree(CORE / "src", target / "src", ignore=not_core)
        shutil.copy2(CORE / "CMakeLists.txt", target / "CMakeLists.txt")


core = Pybind11Extension(
    "kestrane._core",
    [relative(PACKAGE / "src" / "core_module.cpp")] + CORE_SOURCES,
    include_dirs=[relative(CORE / "src")],
    define_macros=[("KESTRANE_VERSION", f'"{VERSION}"')],
    cxx_std=17,
    extra_compile_args=PROJECT_FLAGS,
)

# The sources compile side by side, on every core unless KESTRANE_BUILD_JOBS
# says how many.
ParallelCompile("KESTRANE_BUILD_JOBS", default=0).install()

setup(
    name="kestrane",
    version=VERSION,
    description=(
        "Shapelet decision trees and forests for time-series classification, as scikit-learn "
        "estimators"
    ),
    long_description=(PACKAGE / "README.md").read_text(),
    long_description_content_type="text/markdown",
    python_requires=">=3.9",
    install_requires=["numpy>=1.21", "scikit-learn>=1.1", "joblib>=1.1"],
    extras_require={
        "dask": ["dask>=2022.1", "distributed>=2022.1"],
        "test": ["pytest", "dask>=2022.1", "distributed>=2022.1"],
    },
    packages=["kestrane"],
    package_dir={"kestrane": relative(PACKAGE / "kestrane")},
    ext_modules=[core],
    cmdclass={"build_ext": BuildCore, "sdist": SdistWithCore},
    # Beside the repository's CMake build folder, not in it.
    options={"build": {"build_base": relative(BASE / "build-python" / "setuptools")}}
    if PACKAGE != BASE
    else {},
)
