"""Bad input is a Python exception, never a crash, in Python's words: the
estimator's parameters and the rows of X from 0, none of the programs'
command-line words."""
import numpy as np
import pytest
from sklearn.exceptions import NotFittedError

import kestrane
from kestrane import _core

# What the core says to the programs' users, and no Python caller should
# read: its mark, its files, the trainer's argument names, a line number.
COMMAND_LINE_WORDS = ("Error!!", " file ", "Max_Length", "Min_Length", "Number_of_", "Step ",
                      " R ", "--", " line ")


def assert_speaks_python(message):
    assert not [w for w in COMMAND_LINE_WORDS if w in message], message


ROW_VALUE = (
    "has a missing or infinite value (NaN before its last value, inf, or a magnitude of 1e154 "
    "or more)"
)

rng = np.random.default_rng(0)
X = rng.normal(size=(12, 30))
y = np.arange(12) % 2


def with_value(i, j, v):
    bad = X.copy()
    bad[i, j] = v
    return bad


FIT_CASES = [
    # (what, X, y, params, exception, text in the message)
    ("inner NaN", with_value(1, 3, np.nan), y, {}, ValueError, f"X row 1 {ROW_VALUE}"),
    ("leading NaN", with_value(4, 0, np.nan), y, {}, ValueError, "X row 4 has a missing"),
    ("inf", with_value(0, 29, np.inf), y, {}, ValueError, "X row 0 has a missing"),
    ("overflowing value", with_value(2, 5, 1e160), y, {}, ValueError, "X row 2 has a missing"),
    ("NaN in a list", [X[0], X[1][:20], np.r_[X[2][:5], np.nan, X[2][6:]]], [0, 1, 0], {},
     ValueError, "X row 2 has a missing"),
    ("1-D X", X[0], y, {}, ValueError, "got a 1-D array of shape (30,)"),
    ("4-D X", X[:, None, None, :], y, {}, ValueError, "got an array of shape (12, 1, 1, 30)"),
    ("channels of another number", [X[:2], X[2]], [0, 1], {}, ValueError,
     "X row 1 has 1 channels where row 0 has 2: every series must have as many"),
    ("y of another length", X, y[:-1], {}, ValueError, "X holds 12 series but y 11 labels"),
    ("one class", X, np.zeros(12), {}, ValueError, "only one class"),
    ("continuous y", X, rng.normal(size=12), {}, ValueError, "Unknown label type"),
    ("too short", X[:, :4], y, {}, ValueError, "the longest has 4 points"),
    ("all padding past 4", np.c_[X[:, :4], np.full((12, 26), np.nan)], y, {}, ValueError,
     "the longest has 4 points"),
    ("lengths of 4 or less only", X, y, dict(min_shapelet_length=2, max_shapelet_length=4),
     ValueError, "no series holds a searched length: the longest has 30 points, the lengths "
     "searched run from min_shapelet_length=2 to max_shapelet_length=4 (lengths of 4 or less "
     "are skipped)"),
    ("min above every series", X, y, dict(min_shapelet_length=31), ValueError,
     "the lengths searched run from min_shapelet_length=31 to 30 (max_shapelet_length=None: "
     "the longest series)"),
    ("step", X, y, dict(length_step=0), ValueError,
     "length_step must be a whole number from 1 to 1000000, not 0"),
    ("negative step", X, y, dict(length_step=-2), ValueError, "length_step must be a whole "),
    ("max below min", X, y, dict(max_shapelet_length=6, min_shapelet_length=8), ValueError,
     "max_shapelet_length (6) is below min_shapelet_length (8)"),
    ("max 0", X, y, dict(max_shapelet_length=0), ValueError,
     "max_shapelet_length must be a whole number from 1 to 2147483647, not 0"),
    ("seed out of int", X, y, dict(random_state=2**31), ValueError,
     "random_state must be a whole number from -2147483648 to 2147483647, not 2147483648"),
    ("seed as text", X, y, dict(random_state="7"), ValueError,
     "random_state must be a whole number, not '7'"),
    ("fractional rounds", X, y, dict(rounds=2.5), ValueError, "rounds must be a whole number"),
    ("complex", X + 1j, y, {}, ValueError, "Complex data not supported"),
    ("no series", X[:0], y[:0], {}, ValueError, "0 sample(s)"),
    # A series with no value left is refused by its row, from 0.
    ("all-NaN row", with_value(3, slice(None), np.nan), y, {}, ValueError,
     "X row 3 is all NaN (trailing NaN is padding, so no value is left): "
     "a series needs at least one value"),
    ("all-NaN rows", np.where((np.arange(12) % 4 == 1)[:, None], np.nan, X), y, {}, ValueError,
     "X row 1 is all NaN (trailing NaN is padding, so no value is left): a series needs at "
     "least one value; rows 5, 9 have none either"),
    ("empty series in a list", [X[0], X[1][:0], X[2]], [0, 1, 0], {}, ValueError,
     "X row 1 is empty: a series needs at least one value"),
    # What kestrane-forest refuses of the parameters a tree shares with it.
    ("no rounds", X, y, dict(rounds=0), ValueError,
     "rounds must be a whole number from 1 to 1000000, not 0"),
    ("negative rounds", X, y, dict(rounds=-1), ValueError, "rounds must be a whole number from 1"),
    ("too many rounds", X, y, dict(rounds=1000001), ValueError, "to 1000000, not 1000001"),
    ("top_k 0", X, y, dict(top_k=0), ValueError,
     "top_k must be a whole number from 1 to 1000000, or from -1000000 to -1 (the first "
     "|top_k| words, unsorted), not 0"),
    ("top_k too large", X, y, dict(top_k=1000001), ValueError, "to -1 (the first |top_k| words, "
     "unsorted), not 1000001"),
    ("top_k too large below 0", X, y, dict(top_k=-1000001), ValueError, "unsorted), not -1000001"),
    ("step too large", X, y, dict(length_step=1000001), ValueError,
     "length_step must be a whole number from 1 to 1000000, not 1000001"),
    ("Min_Length 0", X, y, dict(min_shapelet_length=0), ValueError,
     "min_shapelet_length must be a whole number from 1 to 2147483647, not 0"),
    # How the fit runs.
    ("no jobs", X, y, dict(n_jobs=0), ValueError,
     "n_jobs must be None, a whole number from 1, or -1 for every CPU (-2 for all but one, ...), "
     "not 0"),
    ("jobs 1.5", X, y, dict(n_jobs=1.5), ValueError, "n_jobs must be a whole number, not 1.5"),
    ("negative verbose", X, y, dict(verbose=-1), ValueError,
     "verbose must be a whole number from 0 to 2147483647, not -1"),
    ("verbose as text", X, y, dict(verbose="yes"), ValueError,
     "verbose must be a whole number, not 'yes'"),
]


@pytest.mark.parametrize("what, X_, y_, params, error, text", FIT_CASES, ids=[c[0] for c in FIT_CASES])
def test_bad_input(what, X_, y_, params, error, text):
    model = kestrane.ShapeletTreeClassifier(**dict(dict(random_state=1), **params))
    with pytest.raises(error) as info:
        model.fit(X_, y_)
    assert text in str(info.value)
    assert_speaks_python(str(info.value))
    assert not hasattr(model, "classes_")


@pytest.mark.parametrize(
    "params",
    [dict(top_k=-1), dict(top_k=-1000000), dict(top_k=1000000), dict(rounds=1, top_k=1),
     dict(length_step=1000000), dict(min_shapelet_length=1)],
    ids=lambda params: ",".join(f"{k}={v}" for k, v in params.items()),
)
def test_bounds_that_fit(params):
    """The edges of the ranges above are fitted; a negative top_k too (the
    |top_k| lowest SAX words), which a forest refuses."""
    model = kestrane.ShapeletTreeClassifier(random_state=1, **params).fit(X, y)
    assert len(model.tree_) > 0


def test_core_errors_carry_code_and_line():
    with pytest.raises(ValueError) as info:
        kestrane.ShapeletTreeClassifier().fit(with_value(6, 2, np.inf), y)
    assert (info.value.code, info.value.line) == (15, 7)


PREDICT_CASES = [
    ("inner NaN", with_value(3, 10, np.nan), ValueError, f"X row 3 {ROW_VALUE}"),
    ("1-D", X[0], ValueError, "shape (30,)"),
    ("channels", np.stack([X, X], axis=1), ValueError,
     "X has series of 2 channels; the model was fitted on series of 1"),
    ("all-NaN row", with_value(7, slice(None), np.nan), ValueError,
     "X row 7 is all NaN (trailing NaN is padding, so no value is left)"),
    ("empty series in a list", [X[0][:9], X[1][:0]], ValueError, "X row 1 is empty"),
]


@pytest.mark.parametrize("what, X_, error, text", PREDICT_CASES, ids=[c[0] for c in PREDICT_CASES])
def test_bad_input_to_predict(what, X_, error, text):
    model = kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)
    score = lambda X_: model.score(X_, np.arange(len(X_)) % 2)  # noqa: E731
    for method in (model.predict, model.predict_proba, score):
        with pytest.raises(error) as info:
            method(X_)
        assert text in str(info.value)
        assert_speaks_python(str(info.value))


@pytest.mark.parametrize("method", ["predict", "predict_proba", "export_text", "to_svg"])
def test_not_fitted(method):
    model = kestrane.ShapeletTreeClassifier()
    with pytest.raises(NotFittedError):
        getattr(model, method)(*([X] if method.startswith("predict") else []))


ENVIRONMENT_CASES = [
    # (what, variable, value, exception, the message's start)
    ("seed not a number", "KESTRANE_SEED", "12x", ValueError,
     "KESTRANE_SEED must be a whole number from -2147483648 to 2147483647, not '12x' "
     "(random_state=None takes it where it is set)"),
    ("seed out of int", "KESTRANE_SEED", "2147483648", ValueError,
     "KESTRANE_SEED must be a whole number"),
    ("budget not a size", "KESTRANE_MEMORY", "lots", ValueError,
     "KESTRANE_MEMORY must be a size such as 512M or 4G."),
    ("budget too small", "KESTRANE_MEMORY", "1K", MemoryError,
     "The search needs more memory than the budget holds, even on one thread: "),
]


@pytest.mark.parametrize("what, variable, value, error, start", ENVIRONMENT_CASES,
                         ids=[c[0] for c in ENVIRONMENT_CASES])
def test_bad_environment(monkeypatch, make, what, variable, value, error, start):
    """The environment the programs share: the core's own texts, without its
    mark."""
    monkeypatch.setenv(variable, value)
    with pytest.raises(error) as info:
        make().fit(X, y)
    assert str(info.value).startswith(start)
    assert_speaks_python(str(info.value))


def grow(series, labels, num_class=2, max_len=20, min_len=5, step=1):
    """The core's own tree binding, past every check of the estimators."""
    return _core.grow_tree(series, labels, num_class, max_len, min_len, step, 3, 3, 1, 1, ["t"])


def differences(series):
    return _core.check_differences(series)


CORE_CASES = [
    # (what, the call, exception, message, .code, .line)
    ("bad value", lambda: _core.lengths([X[0], with_value(1, 2, np.inf)[1]]), ValueError,
     f"X row 1 {ROW_VALUE}", 15, 2),
    ("bad value when growing", lambda: grow([X[0], X[1], with_value(2, 0, np.nan)[2]], [0, 1, 0]),
     ValueError, f"X row 2 {ROW_VALUE}", 15, 3),
    ("difference too large", lambda: differences([X[0], np.r_[X[1][:5], 6e153, -6e153]]),
     ValueError, "X row 1 has two successive values that differ by 1e154 or more: too much for "
     "the trees grown on first differences (differences=0 grows none)", 15, 2),
    ("max below min", lambda: grow(list(X), list(y), max_len=4, min_len=6), ValueError,
     "max_shapelet_length is below min_shapelet_length", 5, 0),
    ("step", lambda: grow(list(X), list(y), step=0), ValueError,
     "length_step must be at least 1", 6, 0),
    ("no series", lambda: grow([], []), ValueError,
     "X must hold at least one series, and y a label for each", 7, 0),
    ("labels of another number", lambda: grow(list(X), list(y[:5])), ValueError,
     "X must hold at least one series, and y a label for each", 7, 0),
    ("more classes than said", lambda: grow(list(X), list(y), num_class=1), ValueError,
     "y holds more classes than num_class", 2, 0),
]


@pytest.mark.parametrize("what, call, error, message, code, line", CORE_CASES,
                         ids=[c[0] for c in CORE_CASES])
def test_core_errors_speak_python(what, call, error, message, code, line):
    """What the core refuses, reworded by its error code where the
    estimators' checks let it through; code and line stay the core's (the
    line of X row N is N + 1)."""
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message
    assert (info.value.code, info.value.line) == (code, line)
