"""Series of several channels: the three forms X may take give the trees the
trainer grows on the same file, and a channel count that does not hold
together is refused naming the row."""
import re

import numpy as np
import pytest
from conftest import program, run, without_run_lines

import kestrane

PARAMS = dict(min_shapelet_length=6, max_shapelet_length=14, length_step=1, rounds=10, top_k=10,
              random_state=4)


def bump_series(count, channels, length, signal, seed, ragged=False):
    """count series of channels channels, labels 1 and 2 in turn; a series
    of label 2 holds a bump in channel signal only."""
    rng = np.random.default_rng(seed)
    series, labels = [], []
    for i in range(count):
        s = [rng.normal(0, 1, length - (int(rng.integers(0, 8)) if ragged else 0))
             for _ in range(channels)]
        if i % 2 == 1:
            at = int(rng.integers(3, len(s[signal]) - 11))
            s[signal][at:at + 4] += 4
            s[signal][at + 4:at + 8] -= 4
        series.append(s)
        labels.append(1 + i % 2)
    return series, np.array(labels)


def write_channels(path, labels, series):
    path.write_text("".join(
        f"{label} " + " : ".join(" ".join(repr(float(v)) for v in c) for c in s) + "\n"
        for label, s in zip(labels, series)))


def test_every_form_of_x_grows_the_trainers_tree(tmp_path):
    series, y = bump_series(30, 3, 30, 2, 5)
    write_channels(tmp_path / "train.txt", y, series)
    run([program("kestrane"), "train.txt", "2", "30", "14", "6", "1", "10", "10"], tmp_path,
        seed=4)
    trained = without_run_lines((tmp_path / "tree.txt").read_text())
    assert ";Channels: 3\n" in trained
    array = np.array(series)                    # (series, channels, points)
    forms = {
        "3-D array": array,
        "list of 2-D arrays": list(array),
        "list of lists of channels": [list(s) for s in series],
    }
    try:
        import pandas as pd
        forms["nested DataFrame"] = pd.DataFrame(
            {f"dim_{c}": [pd.Series(s[c]) for s in series] for c in range(3)})
    except ImportError:
        pass
    for name, X in forms.items():
        model = kestrane.ShapeletTreeClassifier(**PARAMS).fit(X, y)
        assert without_run_lines(model.export_text()) == trained, name
        assert model.n_channels_ == 3
        assert model.tree_[0].channel == 2, name
        np.testing.assert_array_equal(model.predict(X), model.predict(array))


def test_channels_of_their_own_lengths_fit_and_draw():
    # Every channel of a series of another length, as lists of 1-D arrays.
    series, y = bump_series(30, 3, 30, 2, 5)
    ragged = [[c[: 30 - k] for k, c in enumerate(s)] for s in series]
    model = kestrane.ShapeletTreeClassifier(**PARAMS).fit(ragged, y)
    assert model.tree_[0].channel == 2
    assert " in channel 2<" in model.to_svg()
    np.testing.assert_array_equal(model.predict(ragged), y)


def test_unequal_lengths_and_a_forest(tmp_path):
    series, y = bump_series(40, 4, 36, 1, 8, ragged=True)
    test, y_test = bump_series(40, 4, 36, 1, 9, ragged=True)
    forest = kestrane.ShapeletForestClassifier(
        n_estimators=9, min_shapelet_length=6, max_shapelet_length=14, random_state=2
    ).fit(series, y)
    assert forest.score(test, y_test) >= 0.9
    path = tmp_path / "forest.txt"
    path.write_text(forest.export_text())
    write_channels(tmp_path / "test.txt", y_test, test)
    run([program("kestrane-classify"), "forest.txt", "test.txt", "all", "pred.txt"], tmp_path)
    predicted = [int(v) for v in (tmp_path / "pred.txt").read_text().split()]
    np.testing.assert_array_equal(forest.predict(test), predicted)


@pytest.mark.parametrize("row", [0, 3, 29])
def test_a_row_of_another_channel_count_is_named(row):
    series, y = bump_series(30, 3, 30, 2, 5)
    series[row] = series[row][:2] if row else series[row] + [series[row][0]]
    with pytest.raises(ValueError, match=f"X row {1 if row == 0 else row} has"):
        kestrane.ShapeletTreeClassifier(**PARAMS).fit(series, y)


def test_predict_refuses_another_channel_count():
    series, y = bump_series(30, 3, 30, 2, 5)
    model = kestrane.ShapeletTreeClassifier(**PARAMS).fit(series, y)
    with pytest.raises(ValueError, match="2 channels; the model was fitted on series of 3"):
        model.predict([s[:2] for s in series])
    with pytest.raises(ValueError, match="1 channels; the model was fitted on series of 3"):
        model.predict(np.array([s[0] for s in series]))


def channels_of_trees(text):
    """The channels each tree of a forest file tests: its searched tree's
    ;Channel lines, or the channel of its drawn tree's splits."""
    trees = re.split(r"(?m)^;Tree \d+ .*$", text)[1:]
    return [
        {line.split()[2] for line in tree.splitlines() if line.startswith(";Channel ")}
        | set(re.findall(r"(?m)^\d+  split .*  channel (\d+)  ", tree))
        for tree in trees
    ]


@pytest.mark.parametrize("search", ["searched", "drawn"])
@pytest.mark.parametrize("share, option", [(1.0, []), (0.5, ["--channels", "0.5"])])
def test_a_forest_searching_a_share_of_the_channels_is_the_programs(
    tmp_path, share, option, search
):
    series, y = bump_series(30, 4, 30, 1, 6, ragged=True)
    write_channels(tmp_path / "train.txt", y, series)
    run([program("kestrane-forest"), "--search", search, "--trees", "6"] + option
        + ["train.txt", "2", "30", "14", "6", "forest.txt"], tmp_path, seed=3)
    expected = (tmp_path / "forest.txt").read_text()
    model = kestrane.ShapeletForestClassifier(
        n_estimators=6, max_shapelet_length=14, min_shapelet_length=6, channel_share=share,
        random_state=3, search=search,
    ).fit(series, y)
    first, rest = model.export_text().split("\n", 1)
    assert rest == expected.split("\n", 1)[1]
    assert first.endswith("--differences 0.5" + (" --channels 0.5" if option else ""))
    # Each tree names the channels of its tests: with half of them, two at
    # most.
    if search == "searched":
        assert len(rest.split(";Shapelet Tree")[1:]) == 6
    trees = channels_of_trees(rest)
    assert len(trees) == 6
    for channels in trees:
        assert channels and channels <= {"0", "1", "2", "3"}
        assert len(channels) <= (2 if option else 4)
