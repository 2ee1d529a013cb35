"""kestrane.load reads what kestrane-convert reads, with its reader."""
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
        (MULTI, {}, ValueError, "--dim K"),
        (TS.replace("3.5", "?"), {}, ValueError, "line 6"),
        (TS, dict(fill="cubic"), ValueError, "fill must be"),
        (TS, dict(dim=0), ValueError, "dim must be"),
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
