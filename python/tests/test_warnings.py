"""What the estimators warn of (kestrane.KestraneWarning), once per kind and
call with counts, without changing an answer: series that meet a shapelet
longer than themselves (as kestrane-classify's note counts them), series
shorter or longer than every training series, labels of y that are no class
of the fit; and nothing on ordinary data."""
import pickle
import re
import warnings

import numpy as np
import pytest
from conftest import TRAINER_PARAMS, program, read_vote_shares, run, searched, write_series

import kestrane


def with_warnings(call):
    """call's result and the messages of the KestraneWarnings it gave, in
    order."""
    with warnings.catch_warnings(record=True) as records:
        warnings.simplefilter("always")
        result = call()
    return result, [str(r.message) for r in records if r.category is kestrane.KestraneWarning]


def classify_by_program(model, labels, series, folder):
    """kestrane-classify on the model's exported file: its predictions, and
    the count of its note on series that met a longer shapelet (0 without
    the note); with a forest also its vote shares by class."""
    (folder / "model.txt").write_text(model.export_text())
    write_series(folder / "test.txt", labels, series)
    forest = isinstance(model, kestrane.ShapeletForestClassifier)
    votes = ["--votes", "votes.txt"] if forest else []
    args = votes + ["model.txt", "test.txt", "all", "pred.txt"]
    done = run([program("kestrane-classify")] + args, folder)
    predicted = [int(v) for v in (folder / "pred.txt").read_text().split()]
    note = re.search(r"Note: (\d+) of the (\d+) test series met a shapelet (longer|that spans)",
                     done.stdout)
    assert note is None or int(note.group(2)) == len(series)
    shares = read_vote_shares(folder / "votes.txt") if forest else None
    return predicted, int(note.group(1)) if note else 0, shares


def shorter_message(count, total):
    return (f"{count} of the {total} series met a shapelet longer than themselves and went to "
            "its far side")


def lengths_message(count, total, trained):
    return (f"{count} of the {total} series are shorter or longer than every training series "
            f"(those have {trained} points, trailing NaN padding dropped)")


def test_series_shorter_than_a_shapelet_they_meet(cbf, make, tmp_path):
    """Series cut to 3 to 62 points: predict gives kestrane-classify's labels
    and predict_proba its vote shares (a tree's, the shares of a leaf), each
    with one warning of the count kestrane-classify's note gives (of a
    searched forest's trees: the trainer's)."""
    _, X, y, X_test, y_test = cbf
    model = searched(make)(**TRAINER_PARAMS).fit(X, y)
    short = [s[: 3 + (i * 11) % 60] for i, s in enumerate(X_test)]
    expected, count, shares = classify_by_program(model, y_test, short, tmp_path)
    assert 0 < count < len(short)
    trained = lengths_message(len(short), len(short), 128)

    predicted, messages = with_warnings(lambda: model.predict(short))
    assert list(predicted) == expected
    assert messages == [trained, shorter_message(count, len(short))]

    proba, messages = with_warnings(lambda: model.predict_proba(short))
    assert messages == [trained, shorter_message(count, len(short))]
    if shares is not None:
        for k, c in enumerate(model.classes_):
            np.testing.assert_allclose(proba[:, k], shares[c], atol=5e-5)
    else:
        sides = {tuple(n.counts / n.counts.sum()) for n in model.tree_}
        sides |= {tuple(side / side.sum()) for n in model.tree_ if not n.leaf
                  for side in (n.near, n.far) if side.sum()}
        assert {tuple(row) for row in proba} <= sides
        unique = (proba == proba.max(axis=1, keepdims=True)).sum(axis=1) == 1
        assert list(model.classes_[proba.argmax(axis=1)][unique]) == list(predicted[unique])


def test_series_shorter_than_a_drawn_shapelet_they_meet(cbf, tmp_path):
    """The drawn forest on series cut to 3 to 62 points: kestrane-classify's
    labels and vote shares, with one warning in the drawn tests' words of the
    count its note gives."""
    _, X, y, X_test, y_test = cbf
    model = kestrane.ShapeletForestClassifier(n_estimators=40, random_state=3).fit(X, y)
    short = [s[: 3 + (i * 11) % 60] for i, s in enumerate(X_test)]
    expected, count, shares = classify_by_program(model, y_test, short, tmp_path)
    assert 0 < count <= len(short)
    message = (f"{count} of the {len(short)} series met a shapelet that spans more points than "
               "themselves, and went on without a window of it (no distance, no occurrence)")
    predicted, messages = with_warnings(lambda: model.predict(short))
    assert list(predicted) == expected
    assert messages == [lengths_message(len(short), len(short), 128), message]
    proba, _ = with_warnings(lambda: model.predict_proba(short))
    for k, c in enumerate(model.classes_):
        np.testing.assert_allclose(proba[:, k], shares[c], atol=5e-5)


def fitted_on_unequal_lengths(cbf, make):
    """A model of the CBF training series cut to 100 to 128 points."""
    _, X, y, _, _ = cbf
    cut = [s[: 100 + (i * 7) % 29] for i, s in enumerate(X)]
    assert (min(map(len, cut)), max(map(len, cut))) == (100, 128)
    return make(**TRAINER_PARAMS).fit(cut, y)


# The test series' lengths, over and over; 99, 129, 60 and 200 lie outside
# the training series' 100 to 128 points.
LENGTHS = [99, 100, 128, 129, 110, 60, 200]


def unequal_test_series(cbf):
    _, _, _, X_test, y_test = cbf
    series = [np.r_[s, s][: LENGTHS[i % len(LENGTHS)]] for i, s in enumerate(X_test)]
    outside = sum(not 100 <= len(s) <= 128 for s in series)
    return series, y_test, outside


def test_one_warning_of_each_kind_per_call(cbf, make, tmp_path):
    """Series outside the training lengths, NaN-padded or not, and labels no
    class holds: one warning of each kind per call, with its counts; the
    answers are kestrane-classify's."""
    model = fitted_on_unequal_lengths(cbf, make)
    series, y_test, outside = unequal_test_series(cbf)
    padded = np.full((len(series), 250), np.nan)
    for i, s in enumerate(series):
        padded[i, : len(s)] = s
    expected, count, _ = classify_by_program(model, y_test, series, tmp_path)
    assert count == 0 and 0 < outside < len(series)
    lengths = lengths_message(outside, len(series), "100 to 128")
    for X_ in (series, padded):
        predicted, messages = with_warnings(lambda: model.predict(X_))
        assert list(predicted) == expected
        assert messages == [lengths]
        _, messages = with_warnings(lambda: model.predict_proba(X_))
        assert messages == [lengths]

    # 7 of the labels are 7 or 9, none of the classes 1, 2, 3.
    labels = y_test.copy()
    labels[[0, 4, 9, 11, 30]] = 7
    labels[[2, 50]] = 9
    score, messages = with_warnings(lambda: model.score(series, labels))
    assert score == np.mean(np.array(expected) == labels)
    assert messages == [
        lengths,
        "7 of the 60 labels of y are of classes the model never saw in fit (7, 9); "
        "those series count as wrong",
    ]


def test_no_warning_on_ordinary_data(cbf, make):
    """Series of the training length, as they are and NaN-padded, labels of
    some of the classes: nothing to warn of, in fit or after."""
    _, X, y, X_test, y_test = cbf
    padded = np.c_[X_test, np.full((len(X_test), 22), np.nan)]
    some = np.isin(y_test, [1, 3])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        model = make(**TRAINER_PARAMS).fit(X, y)
        for X_ in (X_test, padded):
            model.predict(X_)
            model.predict_proba(X_)
            model.score(X_, y_test)
        model.score(X_test[some], y_test[some])


def test_training_lengths_are_pickled(cbf, make):
    """A pickled model warns of lengths as the model did; one pickled before
    models kept their training lengths predicts alike without that warning
    (and still warns of shorter series, as a searched forest's trees do)."""
    model = fitted_on_unequal_lengths(cbf, searched(make))
    series, _, outside = unequal_test_series(cbf)
    lengths = lengths_message(outside, len(series), "100 to 128")
    expected, _ = with_warnings(lambda: model.predict(series))

    predicted, messages = with_warnings(lambda: pickle.loads(pickle.dumps(model)).predict(series))
    np.testing.assert_array_equal(predicted, expected)
    assert messages == [lengths]

    state = model.__getstate__()
    del state["_length_range"]
    older = type(model).__new__(type(model))
    older.__setstate__(state)
    predicted, messages = with_warnings(lambda: older.predict(series))
    np.testing.assert_array_equal(predicted, expected)
    assert messages == []
    proba, messages = with_warnings(lambda: older.predict_proba([s[:4] for s in series]))
    assert messages == [shorter_message(len(series), len(series))]
