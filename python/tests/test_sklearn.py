"""scikit-learn's estimator checks, and the uses they stand for on series:
pickling, cloning, grid search, cross-validation; on a tree and on a small
forest."""
import copy
import io
import pickle
import re
from pathlib import Path

import joblib
import numpy as np
import pytest
from conftest import TRAINER_PARAMS, searched, without_time
from sklearn.base import clone
from sklearn.exceptions import DataConversionWarning
from sklearn.model_selection import GridSearchCV, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import FunctionTransformer
from sklearn.utils.estimator_checks import parametrize_with_checks

import kestrane


@parametrize_with_checks([kestrane.ShapeletTreeClassifier(), kestrane.ShapeletForestClassifier()])
def test_sklearn_checks(estimator, check):
    check(estimator)


@pytest.mark.parametrize(
    "estimator", [kestrane.ShapeletTreeClassifier(), kestrane.ShapeletForestClassifier()]
)
def test_every_xfailed_check_exists(estimator):
    """The list names real checks, and the reasons real tests of this
    folder: a renamed one would silently stop applying."""
    from sklearn.utils import estimator_checks

    sources = "".join(p.read_text() for p in Path(__file__).parent.glob("test_*.py"))
    tests = set(re.findall(r"(?m)^def (test_\w+)", sources))
    for name, reason in estimator._get_tags()["_xfail_checks"].items():
        assert hasattr(estimator_checks, name), name
        assert reason.rsplit("on series: ", 1)[1] in tests, reason


def test_pickle_round_trips(cbf, make):
    _, X, y, X_test, _ = cbf
    model = make(**TRAINER_PARAMS).fit(X, y)
    expected = model.predict_proba(X_test)
    model.predict(X_test)  # the model read back is cached, and must not be pickled
    buffer = io.BytesIO()
    joblib.dump(model, buffer)
    buffer.seek(0)
    for copied in (pickle.loads(pickle.dumps(model)), joblib.load(buffer), copy.deepcopy(model)):
        assert "_model" not in copied.__dict__
        np.testing.assert_array_equal(copied.predict_proba(X_test), expected)
        np.testing.assert_array_equal(copied.predict(X_test), model.predict(X_test))
        assert copied.export_text() == model.export_text()
        if hasattr(model, "to_svg"):
            assert copied.to_svg() == model.to_svg()


def test_refit_gives_the_same_model(cbf, make):
    _, X, y, _, _ = cbf
    model = make(**TRAINER_PARAMS)
    first = model.fit(X, y).export_text()
    second = clone(model).fit(X, y).export_text()
    assert without_time(first) == without_time(second)
    # In a pipeline, the same model.
    piped = make_pipeline(FunctionTransformer(), clone(model)).fit(X, y)
    assert without_time(piped[-1].export_text()) == without_time(first)


def test_fit_leaves_params(cbf, make):
    _, X, y, _, _ = cbf
    model = make(random_state=np.random.default_rng(1))
    params = model.get_params()
    model.fit(X, y)
    assert model.get_params() is not params
    assert all(model.get_params()[k] is v for k, v in params.items())
    public = {k for k in vars(model) if not k.startswith("_") and not k.endswith("_")}
    assert public == set(params)
    assert model.fit(X, y) is model


def test_predict_by_series(cbf, make):
    """A series' answer does not depend on the others: batch, reordered,
    one at a time; predicting changes nothing in the model."""
    _, X, y, X_test, _ = cbf
    model = make(**TRAINER_PARAMS).fit(X, y)
    state = pickle.dumps({k: v for k, v in vars(model).items() if k != "_model"})
    proba = model.predict_proba(X_test)
    order = np.random.default_rng(0).permutation(len(X_test))
    np.testing.assert_array_equal(model.predict_proba(X_test[order]), proba[order])
    singles = np.vstack([model.predict_proba(X_test[i : i + 1]) for i in range(5)])
    np.testing.assert_array_equal(singles, proba[:5])
    assert pickle.dumps({k: v for k, v in vars(model).items() if k != "_model"}) == state


def test_input_forms(cbf, make):
    """2-D arrays, 3-D arrays of one channel, lists of lists and of arrays,
    float32, a column y: the same model."""
    _, X, y, X_test, _ = cbf
    strip = lambda m: without_time(m.export_text())  # noqa: E731
    base = make(**TRAINER_PARAMS).fit(X, y)
    assert base.n_features_in_ == 128
    three_d = make(**TRAINER_PARAMS).fit(X[:, None, :], y)
    assert strip(three_d) == strip(base)
    lists = make(**TRAINER_PARAMS).fit(X.tolist(), list(y))
    assert strip(lists) == strip(base)
    arrays = make(**TRAINER_PARAMS).fit(list(X), y)
    assert strip(arrays) == strip(base)
    with pytest.warns(DataConversionWarning):
        column = make(**TRAINER_PARAMS).fit(X, y[:, None])
    assert strip(column) == strip(base)
    expected = base.predict(X_test)
    for form in (X_test[:, None, :], X_test.tolist(), list(X_test)):
        np.testing.assert_array_equal(base.predict(form), expected)
    # float32 values are the same numbers as doubles.
    as32 = X.astype(np.float32)
    a = make(**TRAINER_PARAMS).fit(as32, y)
    b = make(**TRAINER_PARAMS).fit(as32.astype(np.float64), y)
    assert strip(a) == strip(b)


def test_sklearn_use(cbf, make):
    """clone, GridSearchCV and cross_val_score work with the estimator."""
    _, X, y, _, _ = cbf
    # top_k sets searched trees.
    model = searched(make)(max_shapelet_length=30, length_step=5, random_state=2)
    scores = cross_val_score(model, X, y, cv=3)
    assert scores.shape == (3,) and np.all((0 <= scores) & (scores <= 1))
    search = GridSearchCV(model, {"min_shapelet_length": [5, 10], "top_k": [3, 10]}, cv=3)
    search.fit(X, y)
    assert set(search.best_params_) == {"min_shapelet_length", "top_k"}
    assert search.best_estimator_.seed_ == 2
    assert search.score(X, y) > 0.5
    cloned = clone(search.best_estimator_)
    assert not hasattr(cloned, "classes_") and cloned.get_params() == model.set_params(
        **search.best_params_
    ).get_params()
