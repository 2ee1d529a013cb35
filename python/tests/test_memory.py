"""The memory budget (KESTRANE_MEMORY) in the estimators: fewer threads or
trees at once, with a KestraneWarning and the same fit, or a MemoryError
before the search when not even one fits."""
import warnings

import pytest
from conftest import TRAINER_PARAMS, without_time

import kestrane
from kestrane import KestraneWarning

BUDGETS = [f"{mb}M" for mb in range(32, 96, 4)]


def fit_under(monkeypatch, budget, make, X, y):
    """(the fit's model text or None after a MemoryError, its warnings)."""
    monkeypatch.setenv("KESTRANE_MEMORY", budget)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            text = without_time(make().fit(X, y).export_text())
        except MemoryError as error:
            assert "the budget is" in str(error) and "(KESTRANE_MEMORY sets it)" in str(error)
            text = None
    return text, [str(w.message) for w in caught if issubclass(w.category, KestraneWarning)]


@pytest.mark.parametrize(
    "make, held",
    [
        (lambda: kestrane.ShapeletTreeClassifier(n_jobs=4, **TRAINER_PARAMS), "threads"),
        (
            lambda: kestrane.ShapeletForestClassifier(n_estimators=4, n_jobs=4, random_state=7),
            "trees at once",
        ),
    ],
    ids=["tree", "forest"],
)
def test_a_budget_gives_the_same_fit_on_fewer_or_stops(cbf, monkeypatch, make, held):
    _, X, y, _, _ = cbf
    monkeypatch.setenv("KESTRANE_THREADS", "4")
    free, free_warnings = fit_under(monkeypatch, "1T", make, X, y)
    assert free is not None and free_warnings == []
    fewer = stopped = False
    for budget in BUDGETS:
        text, caught = fit_under(monkeypatch, budget, make, X, y)
        if text is None:
            stopped = True
            continue
        assert text == free, budget
        if caught:
            fewer = True
            assert any(f" of the 4 {held}" in w and "KESTRANE_MEMORY" in w for w in caught), caught
    assert fewer and stopped


def test_an_unreadable_budget_is_refused(cbf, monkeypatch):
    _, X, y, _, _ = cbf
    monkeypatch.setenv("KESTRANE_MEMORY", "lots")
    with pytest.raises(ValueError, match="KESTRANE_MEMORY must be a size"):
        kestrane.ShapeletTreeClassifier(**TRAINER_PARAMS).fit(X, y)
