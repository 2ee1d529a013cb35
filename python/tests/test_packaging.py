"""The package as users get it: a source distribution made in python/ builds
a wheel on its own, which installs and imports; the root's source
distribution carries the core; and one version for the programs and the
package."""
import subprocess
import sys
import tarfile
from importlib import metadata
from pathlib import Path

import kestrane
import pytest
from conftest import ROOT, program, run

PROGRAMS = ["kestrane", "kestrane-classify", "kestrane-convert", "kestrane-forest", "kestrane-show",
            "kestrane-make-cbf"]


def build_sdist(source, out):
    """The source distribution of the folder source (PEP 517, as `python -m
    build --sdist` makes it), unpacked in out; returns its folder."""
    code = "import sys; from setuptools import build_meta as b; print(b.build_sdist(sys.argv[1]))"
    done = subprocess.run([sys.executable, "-c", code, str(out)], cwd=source, capture_output=True,
                          text=True, check=True)
    archive = out / done.stdout.strip().splitlines()[-1]
    with tarfile.open(archive) as tar:
        tar.extractall(out)
        names = tar.getnames()
    return out / archive.name[: -len(".tar.gz")], names


def core_sources():
    lines = (ROOT / "src" / "core_sources.txt").read_text().splitlines()
    return [line for line in lines if line.strip() and not line.startswith("#")]


def test_the_wheel_of_a_source_distribution_made_in_python_installs_and_imports(tmp_path):
    unpacked, _ = build_sdist(ROOT / "python", tmp_path)
    assert not (ROOT / "python" / "src" / "core").exists()  # nothing written beside the package
    for source in core_sources():
        assert (unpacked / "core" / source).is_file(), source
    pip = [sys.executable, "-m", "pip"]
    subprocess.run(pip + ["wheel", "--no-build-isolation", "--no-index", "--no-deps", "-q", "-w",
                          str(tmp_path / "wheel"), str(unpacked)], check=True, capture_output=True)
    wheels = list((tmp_path / "wheel").glob("kestrane-*.whl"))
    assert len(wheels) == 1
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(tmp_path / "venv")],
                   check=True)
    python = str(tmp_path / "venv" / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "-q", str(wheels[0])],
                   check=True, capture_output=True)
    # Away from the repository, so that only the installed package is found.
    done = subprocess.run(
        [python, "-P", "-c",
         "import kestrane; import numpy as np; "
         "print(kestrane.__version__, kestrane.__file__); "
         "t = kestrane.ShapeletTreeClassifier(max_shapelet_length=6, random_state=1); "
         "X = np.array([[0, 0, 5, 5, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 5, 5]] * 3, float); "
         "print(list(t.fit(X, [1, 2] * 3).predict(X)))"],
        cwd=tmp_path, capture_output=True, text=True, check=True)
    version, where = done.stdout.splitlines()[0].split()
    assert version == kestrane.__version__
    assert Path(where).is_relative_to(tmp_path / "venv")
    assert done.stdout.splitlines()[1] == "[1, 2, 1, 2, 1, 2]"


def test_the_source_distribution_of_the_root_carries_the_core(tmp_path):
    _, names = build_sdist(ROOT, tmp_path)
    top = names[0].split("/")[0]
    for source in core_sources() + ["python/src/core_module.cpp", "python/setup.py",
                                    "python/kestrane/__init__.py", "CMakeLists.txt", "setup.py"]:
        assert f"{top}/{source}" in names, source


def test_one_version_for_every_program_and_the_package(tmp_path):
    assert kestrane.__version__ == metadata.version("kestrane")
    for name in PROGRAMS:
        done = run([program(name), "--version"], cwd=tmp_path)
        assert done.stdout == f"{name} {kestrane.__version__}\n", name
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert f"project(Kestrane VERSION {kestrane.__version__} " in cmake


@pytest.mark.parametrize(
    "args, version",
    [
        # An option counts wherever it stands before "--".
        (["--version", "x"], True),
        (["x", "--version"], True),
        # After "--" it is a positional word: too few of them give the usage.
        (["--", "--version"], False),
        (["x"], False),
    ],
)
def test_version_wherever_it_stands(tmp_path, args, version):
    done = run([program("kestrane")] + args, cwd=tmp_path, check=False)
    if version:
        assert (done.returncode, done.stdout) == (0, f"kestrane {kestrane.__version__}\n")
    else:
        assert done.returncode == 1
        assert "Please check the input parameters." in done.stdout
