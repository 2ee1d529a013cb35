"""kestrane.load reads what kestrane-convert reads, with its reader."""
from pathlib import Path

import numpy as np
import pytest
from conftest import program, read_series, run

import kestrane

TS = """# a .ts file
@problemName Tiny
@univariate true
@classLabel true walk run
@data
1.5,2.5,3.5,4.5,5.5,6.5:walk
-1,-2,-3,-4,-5,-6:run
0.25,0.5,0.75,1,1.25,1.5:walk
"""
ARFF = """@relation Tiny
@attribute a0 numeric
@attribute a1 numeric
@attribute a2 numeric
@attribute a3 numeric
@attribute a4 numeric
@attribute a5 numeric
@attribute class {'air con',fan}
@data
1,2,3,4,5,6,'air con'
6,5,4,3,2,?,fan
"""
TSV = "1\t0.5\t1.5\t2.5\t3.5\t4.5\tNaN\n2\t9\t8\t7\t6\t5\t4\n2.0\t1\t1\t2\t2\t3\t3\n"
MULTI = """@problemName Two
@dimensions 2
@classLabel true a b
@data
1,2,3,4,5:10,20,30,?,50:a
5,4,3,2,1:50,40,30,20,10:b
"""
# Channels of their own lengths: padding per channel, a series whose
# channels share a length and one whose do not.
RAGGED = """@dimensions 2
@classLabel true a b
@data
1,2,3,?:4,5,6:a
7,8:9,?,?:b
"""


@pytest.mark.parametrize(
    "name, text, options, flags",
    [
        ("tiny.ts", TS, {}, []),
        ("tiny.arff", ARFF, {}, []),
        ("tiny.tsv", TSV, {}, []),
        ("two.ts", MULTI, dict(dim=2, fill="linear"), ["--dim", "2", "--fill", "linear"]),
    ],
)
def test_load_reads_as_convert(tmp_path, name, text, options, flags):
    (tmp_path / name).write_text(text)
    X, y = kestrane.load(tmp_path / name, **options)
    run([program("kestrane-convert")] + flags + [name, "out.txt"], tmp_path)
    series, numbers = read_series(tmp_path / "out.txt")
    as_list = list(X) if isinstance(X, np.ndarray) else X
    assert [s.tolist() for s in as_list] == [s.tolist() for s in series]
    labels_map = tmp_path / "out.txt.labels"
    if labels_map.exists():
        names = dict(line.split("\t") for line in labels_map.read_text().splitlines())
        assert list(y) == [names[str(n)] for n in numbers]
    else:
        assert [int(float(v)) for v in y] == list(numbers)


def read_channels(path):
    """A file kestrane-convert wrote, its channels separated by ' : ', as
    (per series a list of 1-D channel arrays, int labels)."""
    series, labels = [], []
    for line in Path(path).read_text().splitlines():
        head, *rest = line.split(" :")
        label, *first = head.split()
        labels.append(int(label))
        channels = [first] + [c.split() for c in rest]
        series.append([np.array([float(v) for v in c]) for c in channels])
    return series, labels


@pytest.mark.parametrize(
    "text, fill, shape",
    [
        (MULTI, "linear", (2, 2, 5)),
        (TS, None, (3, 1, 6)),  # a univariate file: one channel each
        (RAGGED, None, None),
    ],
)
def test_every_dimension_reads_as_convert(tmp_path, text, fill, shape):
    (tmp_path / "in.ts").write_text(text)
    X, y = kestrane.load(tmp_path / "in.ts", dim="all", fill=fill)
    flags = ["--fill", "linear"] if fill else []
    run([program("kestrane-convert")] + flags + ["in.ts", "out.txt"], tmp_path)
    series, numbers = read_channels(tmp_path / "out.txt")
    if shape is not None:
        assert isinstance(X, np.ndarray) and X.shape == shape
    else:
        assert isinstance(X, list)
    assert [[c.tolist() for c in s] for s in X] == [[c.tolist() for c in s] for s in series]
    names = dict(line.split("\t") for line in (tmp_path / "out.txt.labels").read_text().splitlines())
    assert list(y) == [names[str(n)] for n in numbers]


def test_every_dimension_of_unequal_lengths(tmp_path):
    (tmp_path / "in.ts").write_text(RAGGED)
    X, y = kestrane.load(tmp_path / "in.ts", dim="all")
    # The first series' channels share a length: one 2-D array; the
    # second's do not: its channels as a list.
    assert isinstance(X[0], np.ndarray) and X[0].tolist() == [[1, 2, 3], [4, 5, 6]]
    assert isinstance(X[1], list) and [c.tolist() for c in X[1]] == [[7, 8], [9]]
    assert list(y) == ["a", "b"]
    # One dimension of the same file as before: 1-D arrays.
    X, _ = kestrane.load(tmp_path / "in.ts", dim=2)
    assert [s.tolist() for s in X] == [[4, 5, 6], [9]]


def test_labels_as_written_and_unequal_lengths(tmp_path):
    (tmp_path / "tiny.tsv").write_text(TSV)
    X, y = kestrane.load(tmp_path / "tiny.tsv")
    assert list(y) == ["1", "2", "2.0"]  # as the file writes them
    assert isinstance(X, list) and [len(s) for s in X] == [5, 6, 6]
    (tmp_path / "tiny.ts").write_text(TS)
    X, y = kestrane.load(str(tmp_path / "tiny.ts"))
    assert X.shape == (3, 6) and list(y) == ["walk", "run", "walk"]
    model = kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)
    assert set(model.predict(X)) <= {"walk", "run"}


@pytest.mark.parametrize(
    "text, options, error, message",
    [
        (None, {}, OSError, "can't be opened"),
        ("@classLabel true a\n@data\n1,2,x:a\n", {}, ValueError, "line 3"),
        (MULTI, {}, ValueError, "dim=K"),
        (TS.replace("3.5", "?"), {}, ValueError, "line 6"),
        (TS, dict(fill="cubic"), ValueError, "fill must be"),
        (TS, dict(dim=0), ValueError, "dim must be"),
        (TS, dict(dim="every"), ValueError, "dim must be"),
        (MULTI + "1,2:a\n", dict(dim="all", fill="linear"), ValueError, "line 7: the line holds 1 dimensions"),
        (MULTI.replace("30,?", "?,?"), dict(dim="all"), ValueError, "line 5: dimension 2, value 3"),
    ],
)
def test_load_errors(tmp_path, text, options, error, message):
    path = tmp_path / "in.ts"
    if text is not None:
        path.write_text(text)
    with pytest.raises(error) as info:
        kestrane.load(path, **options)
    assert message in str(info.value)
    if text is None:
        assert str(path) in str(info.value)


@pytest.mark.parametrize(
    "text, options, said",
    [
        ("@dimensions 2\n@classLabel true a b\n@data\n1,2,3:4,5,6:a\n",
         {}, "choose one (dim=K, K from 1 to 2), or dim='all' for every one."),
        ("@classLabel true a b\n@data\n1,?,3:a\n", {}, "fill='linear' interpolates it"),
    ],
)
def test_load_errors_speak_python(tmp_path, text, options, said):
    path = tmp_path / "x.ts"
    path.write_text(text)
    with pytest.raises(ValueError) as raised:
        kestrane.load(path, **options)
    assert said in str(raised.value)
    assert "--" not in str(raised.value)
    assert raised.value.code == 21 and raised.value.line >= 1
