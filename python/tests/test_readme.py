"""The README's Python examples run as written (on the shared GunPoint
files, where this machine has them) and grow the trainer's tree and
kestrane-forest's forest."""
import contextlib
import io
import os
from pathlib import Path

import pytest
from conftest import ROOT, program, run, without_run_lines

GUNPOINT = Path("/work/shared/data/GunPoint")


def readme_example(heading="Example: GunPoint"):
    text = (ROOT / "README.md").read_text()
    lines = text.split(f"### {heading}\n\n", 1)[1].splitlines()
    code = []
    for line in lines:  # the indented block, blank lines within it included
        if line and not line.startswith("    "):
            break
        code.append(line[4:])
    return "\n".join(code)


@pytest.mark.skipif(not GUNPOINT.is_dir(), reason="the shared GunPoint files are not here")
def test_readme_example_runs(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(readme_example(), "README.md", "exec"), {})
    assert "accuracy 0.94\n" in out.getvalue()
    assert (tmp_path / "gunpoint_tree.svg").read_text().startswith("<?xml")
    run([program("kestrane"), str(GUNPOINT / "GunPoint_TRAIN"), "2", "50", "150", "5", "1"],
        tmp_path, seed=1)
    tree = (tmp_path / "tree.txt").read_text()
    assert without_run_lines(tree) in without_run_lines(out.getvalue())


@pytest.mark.skipif(not GUNPOINT.is_dir(), reason="the shared GunPoint files are not here")
def test_readme_forest_example_runs(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    out = io.StringIO()
    code = readme_example("Example: a forest on a local Dask cluster")
    with contextlib.redirect_stdout(out):
        exec(compile(code, "README.md", "exec"), {"__name__": "__main__"})
    assert "out-of-bag 0.98 test 0.993\n" in out.getvalue()
    assert "the same forest: True\n" in out.getvalue()
    run([program("kestrane-forest"), str(GUNPOINT / "GunPoint_TRAIN"), "2", "50", "150", "5"],
        tmp_path, seed=1)
    expected = (tmp_path / "forest.txt").read_text().split("\n", 1)[1]
    assert (tmp_path / "gunpoint_forest.txt").read_text().split("\n", 1)[1] == expected
