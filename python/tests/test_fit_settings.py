"""How a fit runs, which changes nothing of what it grows: the seed that
random_state=None draws, the threads of n_jobs, the lines of verbose; on a
tree and on a small forest."""
import re

import joblib
import numpy as np
import pytest
from conftest import TRAINER_PARAMS, without_time

import kestrane
from kestrane import _core

rng = np.random.default_rng(4)
X = rng.normal(size=(10, 24)) + np.sin(np.arange(24) / 2) * (np.arange(10) % 2)[:, None]
y = np.arange(10) % 2


def test_random_state_none_draws_a_seed_per_fit_and_records_it(make, monkeypatch):
    """Fits of the same second (three of some milliseconds each) differ: the
    seed comes from the operating system, not the clock. seed_ is the seed
    drawn, and gives the same model again."""
    monkeypatch.delenv("KESTRANE_SEED", raising=False)
    fits = [make(max_shapelet_length=12).fit(X, y) for _ in range(3)]
    seeds = [model.seed_ for model in fits]
    assert len(set(seeds)) == 3
    assert all(isinstance(s, int) and 0 <= s <= 2**31 - 1 for s in seeds)
    for model in fits:
        again = make(max_shapelet_length=12, random_state=model.seed_).fit(X, y)
        assert without_time(again.export_text()) == without_time(model.export_text())


def threads_asked(monkeypatch, n_jobs, context=None):
    """The threads a tree's fit of n_jobs asks the core for."""
    asked = []
    grow = _core.grow_tree

    def recording(*args, **kwargs):
        asked.append(kwargs["threads"])
        return grow(*args, **kwargs)

    monkeypatch.setattr(_core, "grow_tree", recording)
    model = kestrane.ShapeletTreeClassifier(max_shapelet_length=12, n_jobs=n_jobs, random_state=3)
    if context is None:
        model.fit(X, y)
    else:
        with joblib.parallel_backend(*context):
            model.fit(X, y)
    return asked[0]


CPUS = joblib.cpu_count()
JOBS_CASES = [
    # (n_jobs, joblib's context, the threads of the search)
    (None, None, 1),
    (1, None, 1),
    (3, None, 3),
    (-1, None, CPUS),
    (-2, None, max(CPUS - 1, 1)),
    (None, ("threading", 2), 2),
    (4, ("threading", 2), 4),
]


@pytest.mark.parametrize("n_jobs, context, threads", JOBS_CASES)
def test_n_jobs_are_the_threads_of_a_trees_search(monkeypatch, n_jobs, context, threads):
    assert threads_asked(monkeypatch, n_jobs, context) == threads


def test_a_tree_does_not_depend_on_n_jobs(cbf):
    _, X_, y_, _, _ = cbf
    texts = {
        n_jobs: without_time(
            kestrane.ShapeletTreeClassifier(n_jobs=n_jobs, **TRAINER_PARAMS)
            .fit(X_, y_)
            .export_text()
        )
        for n_jobs in (1, 2, -1)
    }
    assert texts[2] == texts[1] and texts[-1] == texts[1]
    assert "NonL  2" in texts[1]  # a tree of more than one test


def test_verbose_0_prints_nothing(make, capfd):
    """Not on Python's streams, nor on the processes' own: fit, predict,
    score."""
    model = make(max_shapelet_length=12, random_state=2).fit(X, y)
    model.predict(X)
    model.score(X, y)
    assert capfd.readouterr() == ("", "")


def test_verbose_1_tells_the_trees_and_nodes_on_standard_error(make, capfd):
    """A line per node of a tree, a line per tree of a forest as each is
    done, and a line of totals; on standard error, the model unchanged."""
    quiet = make(max_shapelet_length=12, random_state=2).fit(X, y)
    capfd.readouterr()
    told = make(max_shapelet_length=12, random_state=2, verbose=1).fit(X, y)
    out, err = capfd.readouterr()
    assert out == ""
    assert without_time(told.export_text()) == without_time(quiet.export_text())
    lines = err.splitlines()
    time = r"\d+\.\d s"
    if hasattr(told, "tree_"):
        assert len(lines) == len(told.tree_) + 1
        for line, node in zip(lines, told.tree_):
            assert line.startswith(f"node {node.id} · {int(node.counts.sum())} series · ")
            assert ("leaf" in line) == node.leaf
        tests = sum(not node.leaf for node in told.tree_)
        assert re.fullmatch(rf"tree of {tests} tests? and \d+ lea(f|ves) · {time} on 1 thread",
                            lines[-1]), lines[-1]
    else:
        n = len(told.trees_)
        for done, line in enumerate(lines[:-1], 1):
            left = r" · about \d+ s left" if done < n else ""
            assert re.fullmatch(rf"tree {done}/{n} · {time}{left}", line), line
        assert len(lines) == n + 1
        assert re.fullmatch(rf"forest of {n} trees · {time} · out-of-bag accuracy \d\.\d{{3}} "
                            r"\(\d+/\d+\)", lines[-1]), lines[-1]
