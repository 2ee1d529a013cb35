"""The README's quick start and Python example, and the examples of
docs/python.md, run as written and print what the text says they print:
the quick start's six commands on a GunPoint .ts pair (made from the shared
GunPoint files, where this machine has them), the README's example on data
of kestrane-make-cbf, and the GunPoint examples of docs/python.md, which
grow the trainer's tree and kestrane-forest's forest."""
import contextlib
import io
import os
import re
import shlex
import shutil
import textwrap
from pathlib import Path

import pytest
from conftest import ROOT, program, run, without_run_lines

GUNPOINT = Path("/work/shared/data/GunPoint")
needs_gunpoint = pytest.mark.skipif(
    not GUNPOINT.is_dir(), reason="the shared GunPoint files are not here"
)


def indented_block(text):
    """The first block of lines indented by four blanks in text (blank
    lines within it included), without the indent."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).strip("\n")


def example(page, heading, after=None):
    """The code block under a heading of a page (after the given text, when
    there is one)."""
    text = (ROOT / page).read_text().split(f"{heading}\n\n", 1)[1]
    if after is not None:
        text = text.split(after, 1)[1]
    return indented_block(text)


def run_python(code, cwd, monkeypatch, name="example"):
    """Runs code in cwd as a script would; its standard output and its names."""
    monkeypatch.chdir(cwd)
    out = io.StringIO()
    names = {"__name__": "__main__"}
    with contextlib.redirect_stdout(out):
        exec(compile(code, name, "exec"), names)
    return out.getvalue(), names


def write_ts(source, target):
    """A training file of the shared data as the archive's .ts file of it:
    its header, then the values separated by commas and the label after ':'."""
    rows = [line.split() for line in source.read_text().splitlines() if line.strip()]
    header = [
        "@problemName GunPoint",
        "@timeStamps false",
        "@missing false",
        "@univariate true",
        "@equalLength true",
        f"@seriesLength {len(rows[0]) - 1}",
        "@classLabel true 1 2",
        "@data",
    ]
    data = [",".join(row[1:]) + ":" + row[0] for row in rows]
    target.write_text("\n".join(header + data) + "\n")


@needs_gunpoint
def test_quick_start_commands_run_as_written(tmp_path, monkeypatch):
    # The programs by their plain names, as the quick start puts the build
    # first on the PATH: the tree file's command line, and with it the
    # picture's title and size, names the program as typed.
    monkeypatch.setenv("PATH", f"{Path(program('kestrane')).parent}{os.pathsep}{os.environ['PATH']}")
    readme = (ROOT / "README.md").read_text()
    section = readme.split("### From a `.ts` pair to accuracy and a picture\n", 1)[1]
    commands = indented_block(section).splitlines()
    assert len(commands) == 6
    write_ts(GUNPOINT / "GunPoint_TRAIN", tmp_path / "GunPoint_TRAIN.ts")
    write_ts(GUNPOINT / "GunPoint_TEST", tmp_path / "GunPoint_TEST.ts")
    outputs = []
    for command in commands:
        words = shlex.split(command)
        seed = None
        while "=" in words[0]:
            name, value = words.pop(0).split("=", 1)
            assert name == "KESTRANE_SEED"
            seed = value
        program(words[0])  # built
        outputs.append(run(words, tmp_path, seed=seed).stdout)
    convert_train, convert_test, forest, classify, train, show = outputs

    def block(first):  # the README's block of output that starts with this line
        lines = section.splitlines()
        start = next(i for i, line in enumerate(lines) if line.strip().startswith(first))
        end = next(i for i in range(start, len(lines)) if not lines[i].strip())
        return textwrap.dedent("\n".join(lines[start:end])).splitlines()

    assert convert_train.splitlines() == block("Converted GunPoint_TRAIN.ts")
    classify_with = re.search(r"`(Classify with: [^`]*)`", section)[1]
    assert convert_test.splitlines()[-1].startswith(classify_with + "  (")
    ending = block("Forest out-of-bag accuracy")
    assert forest.splitlines()[-3:-1] == ending[:2]  # the last line holds times
    assert re.fullmatch(r"Total time = [0-9.]+ sec wall, [0-9.]+ sec CPU, \d+ threads", ending[2])
    assert classify.splitlines() == block("Confusion matrix")
    chosen = re.search(r"`(Len=25 [^`]*) \.\.\.`", section).group(1)
    assert chosen in train
    picture = re.search(r"`(Picture written to [^`]*)`", section).group(1)
    assert show == picture + "\n"
    assert (tmp_path / "tree.svg").stat().st_size == int(re.search(r"\((\d+) bytes", picture)[1])
    tree_accuracy = re.search(r"The tree alone scores (\d+)%", section)[1]
    assert f"Accuracy = {tree_accuracy}% " in run(
        [program("kestrane-classify"), "tree.txt", "GunPoint_TEST.txt"], tmp_path
    ).stdout


def test_readme_python_example_runs(tmp_path, monkeypatch):
    readme = (ROOT / "README.md").read_text()
    section = readme.split("## Python\n", 1)[1]
    shell = indented_block(section).splitlines()
    make = shlex.split(next(line for line in shell if "kestrane-make-cbf" in line))
    assert make[0] == "build/kestrane-make-cbf"
    run([program("kestrane-make-cbf")] + make[1:], tmp_path)
    code = example("README.md", "## Python", after="`venv/bin/python`:")
    out, names = run_python(code, tmp_path, monkeypatch, "README.md")
    printed = re.search(r"It prints `(tree [^`]*)` and `(forest [^`]*)`", section)
    assert out.splitlines() == [printed[1], printed[2]]
    assert (tmp_path / "cbf_tree.svg").read_text().startswith("<?xml")
    # The tree and the forest are the programs' for the same files and seed.
    run([program("kestrane"), "cbf_train.txt", "3", "30", "128", "5", "1"], tmp_path, seed=1)
    tree = (tmp_path / "tree.txt").read_text()
    assert without_run_lines(names["tree"].export_text()) == without_run_lines(tree)
    run([program("kestrane-forest"), "cbf_train.txt", "3", "30", "128", "5"], tmp_path, seed=1)
    expected = (tmp_path / "forest.txt").read_text().split("\n", 1)[1]
    assert names["forest"].export_text().split("\n", 1)[1] == expected


def gunpoint_files(folder):
    """The quick start's converted GunPoint files, from the shared ones."""
    for half in ("TRAIN", "TEST"):
        shutil.copy(GUNPOINT / f"GunPoint_{half}", folder / f"GunPoint_{half}.txt")


@needs_gunpoint
def test_docs_gunpoint_example_runs(tmp_path, monkeypatch):
    gunpoint_files(tmp_path)
    out, _ = run_python(
        example("docs/python.md", "## Example: GunPoint"), tmp_path, monkeypatch, "python.md"
    )
    assert "accuracy 0.94\n" in out
    assert (tmp_path / "gunpoint_tree.svg").read_text().startswith("<?xml")
    run([program("kestrane"), "GunPoint_TRAIN.txt", "2", "50", "150", "5", "1"], tmp_path, seed=1)
    tree = (tmp_path / "tree.txt").read_text()
    assert without_run_lines(tree) in without_run_lines(out)


@needs_gunpoint
def test_docs_forest_example_runs(tmp_path, monkeypatch):
    gunpoint_files(tmp_path)
    heading = "## Example: a forest on a local Dask cluster"
    code = example("docs/python.md", heading)
    out, _ = run_python(code, tmp_path, monkeypatch, "python.md")
    section = (ROOT / "docs/python.md").read_text().split(heading, 1)[1]
    printed = re.search(r"It prints `(out-of-bag [^`]*)` and `(the same forest: [^`]*)`", section)
    # What the page says it prints: the default (drawn) forest's accuracies.
    assert printed.groups() == ("out-of-bag 1.0 test 1.0", "the same forest: True")
    assert f"{printed[1]}\n" in out and f"{printed[2]}\n" in out
    run([program("kestrane-forest"), "GunPoint_TRAIN.txt", "2", "50", "150", "5"], tmp_path, seed=1)
    expected = (tmp_path / "forest.txt").read_text().split("\n", 1)[1]
    assert (tmp_path / "gunpoint_forest.txt").read_text().split("\n", 1)[1] == expected
