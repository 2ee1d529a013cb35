"""Bad input is a Python exception with the core's text, never a crash."""
import numpy as np
import pytest
from sklearn.exceptions import NotFittedError

import kestrane

rng = np.random.default_rng(0)
X = rng.normal(size=(12, 30))
y = np.arange(12) % 2


def with_value(i, j, v):
    bad = X.copy()
    bad[i, j] = v
    return bad


FIT_CASES = [
    # (what, X, y, params, exception, text in the message)
    ("inner NaN", with_value(1, 3, np.nan), y, {}, ValueError,
     "Error!! Input file  has a missing or infinite value at line 2."),
    ("leading NaN", with_value(4, 0, np.nan), y, {}, ValueError, "value at line 5."),
    ("inf", with_value(0, 29, np.inf), y, {}, ValueError, "value at line 1."),
    ("overflowing value", with_value(2, 5, 1e160), y, {}, ValueError, "value at line 3."),
    ("NaN in a list", [X[0], X[1][:20], np.r_[X[2][:5], np.nan, X[2][6:]]], [0, 1, 0], {},
     ValueError, "value at line 3."),
    ("1-D X", X[0], y, {}, ValueError, "got a 1-D array of shape (30,)"),
    ("channels", np.stack([X, X], axis=1), y, {}, ValueError, "shape (12, 2, 30) with 2 channels"),
    ("2-D series in a list", [X[:2], X[2]], [0, 1], {}, ValueError, "shape (2, 30)"),
    ("y of another length", X, y[:-1], {}, ValueError, "X holds 12 series but y 11 labels"),
    ("one class", X, np.zeros(12), {}, ValueError, "only one class"),
    ("continuous y", X, rng.normal(size=12), {}, ValueError, "Unknown label type"),
    ("too short", X[:, :4], y, {}, ValueError, "the longest has 4 points"),
    ("all padding past 4", np.c_[X[:, :4], np.full((12, 26), np.nan)], y, {}, ValueError,
     "the longest has 4 points"),
    ("lengths of 4 or less only", X, y, dict(min_shapelet_length=2, max_shapelet_length=4),
     ValueError, "no series holds a searched length"),
    ("step", X, y, dict(length_step=0), ValueError, "Error!! Step must be at least 1."),
    ("max below min", X, y, dict(max_shapelet_length=6, min_shapelet_length=8), ValueError,
     "Error!! Max_Length < Min_Length."),
    ("seed out of int", X, y, dict(random_state=2**31), ValueError, "random_state must lie"),
    ("fractional rounds", X, y, dict(rounds=2.5), ValueError, "rounds must be a whole number"),
    ("complex", X + 1j, y, {}, ValueError, "Complex data not supported"),
    ("no series", X[:0], y[:0], {}, ValueError, "0 sample(s)"),
    # A series with no value left is refused by its row, from 0.
    ("all-NaN row", with_value(3, slice(None), np.nan), y, {}, ValueError,
     "row 3 of X is all NaN (trailing NaN is padding, so no value is left): "
     "a series needs at least one value"),
    ("all-NaN rows", np.where((np.arange(12) % 4 == 1)[:, None], np.nan, X), y, {}, ValueError,
     "row 1 of X is all NaN (trailing NaN is padding, so no value is left): a series needs at "
     "least one value; rows 5, 9 have none either"),
    ("empty series in a list", [X[0], X[1][:0], X[2]], [0, 1, 0], {}, ValueError,
     "row 1 of X is empty: a series needs at least one value"),
    # What kestrane-forest refuses of the parameters a tree shares with it.
    ("no rounds", X, y, dict(rounds=0), ValueError,
     "Error!! R must be a whole number from 1 to 1000000. (rounds=0)"),
    ("negative rounds", X, y, dict(rounds=-1), ValueError, "(rounds=-1)"),
    ("too many rounds", X, y, dict(rounds=1000001), ValueError, "(rounds=1000001)"),
    ("top_k 0", X, y, dict(top_k=0), ValueError,
     "Error!! |top_k| must be a whole number from 1 to 1000000. (top_k=0)"),
    ("top_k too large", X, y, dict(top_k=1000001), ValueError, "(top_k=1000001)"),
    ("top_k too large below 0", X, y, dict(top_k=-1000001), ValueError, "(top_k=-1000001)"),
    ("step too large", X, y, dict(length_step=1000001), ValueError,
     "Error!! Step must be a whole number from 1 to 1000000. (length_step=1000001)"),
    ("Min_Length 0", X, y, dict(min_shapelet_length=0), ValueError,
     "Error!! Min_Length must be at least 1. (min_shapelet_length=0)"),
]


@pytest.mark.parametrize("what, X_, y_, params, error, text", FIT_CASES, ids=[c[0] for c in FIT_CASES])
def test_bad_input(what, X_, y_, params, error, text):
    with pytest.raises(error) as info:
        kestrane.ShapeletTreeClassifier(**dict(dict(random_state=1), **params)).fit(X_, y_)
    assert text in str(info.value)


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
    ("inner NaN", with_value(3, 10, np.nan), ValueError, "value at line 4."),
    ("1-D", X[0], ValueError, "shape (30,)"),
    ("channels", np.stack([X, X], axis=1), ValueError, "2 channels"),
    ("all-NaN row", with_value(7, slice(None), np.nan), ValueError,
     "row 7 of X is all NaN (trailing NaN is padding, so no value is left)"),
    ("empty series in a list", [X[0][:9], X[1][:0]], ValueError, "row 1 of X is empty"),
]


@pytest.mark.parametrize("what, X_, error, text", PREDICT_CASES, ids=[c[0] for c in PREDICT_CASES])
def test_bad_input_to_predict(what, X_, error, text):
    model = kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)
    score = lambda X_: model.score(X_, np.arange(len(X_)) % 2)  # noqa: E731
    for method in (model.predict, model.predict_proba, score):
        with pytest.raises(error) as info:
            method(X_)
        assert text in str(info.value)


@pytest.mark.parametrize("method", ["predict", "predict_proba", "export_text", "to_svg"])
def test_not_fitted(method):
    model = kestrane.ShapeletTreeClassifier()
    with pytest.raises(NotFittedError):
        getattr(model, method)(*([X] if method.startswith("predict") else []))


def test_bad_kestrane_seed(monkeypatch):
    monkeypatch.setenv("KESTRANE_SEED", "12x")
    with pytest.raises(ValueError, match="KESTRANE_SEED must be an integer"):
        kestrane.ShapeletTreeClassifier().fit(X, y)
