"""Builds kestrane._core from the library core's sources.

The sources are those src/core_sources.txt lists (the list CMakeLists.txt
builds the programs' core from), compiled with the project's flags: -O2,
no fused multiply-add, never fast-math, so that trees are the trainer's to
the byte.
"""
import os
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
SOURCE_LIST = ROOT / "src" / "core_sources.txt"
if not SOURCE_LIST.is_file():
    raise SystemExit(f"{SOURCE_LIST} not found: build the package from the repository's python/ folder")

# Paths relative to this folder, as setuptools wants them.
CORE_SOURCES = [
    os.path.relpath(ROOT / line.strip(), HERE)
    for line in SOURCE_LIST.read_text().splitlines()
    if line.strip() and not line.startswith("#")
]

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


core = Pybind11Extension(
    "kestrane._core",
    ["src/core_module.cpp"] + CORE_SOURCES,
    include_dirs=[os.path.relpath(ROOT / "src", HERE)],
    cxx_std=17,
    extra_compile_args=PROJECT_FLAGS,
)

# The sources compile side by side, on every core unless KESTRANE_BUILD_JOBS
# says how many.
ParallelCompile("KESTRANE_BUILD_JOBS", default=0).install()

setup(ext_modules=[core], cmdclass={"build_ext": BuildCore})
