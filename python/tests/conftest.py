"""Shared fixtures: the built programs (KESTRANE_BUILD, else the repository's
build/), Cylinder-Bell-Funnel data made by kestrane-make-cbf, the trainer
run on it, the estimator of a tree or of a small forest, and a local Dask
cluster of two worker processes."""
import functools
import os
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KESTRANE_BUILD", ROOT / "build")).resolve()


def program(name):
    path = BUILD / name
    if not path.is_file():
        raise RuntimeError(f"{path} is missing: build the programs first (or set KESTRANE_BUILD)")
    return str(path)


def run(args, cwd, seed=None, check=True):
    env = dict(os.environ)
    env.pop("KESTRANE_SEED", None)
    if seed is not None:
        env["KESTRANE_SEED"] = str(seed)
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done


def read_series(path):
    """A training file as (2-D array or list, int labels): the test's own
    plain reader for files the programs wrote."""
    rows = [line.split() for line in Path(path).read_text().splitlines() if line.strip()]
    labels = np.array([int(float(r[0])) for r in rows])
    series = [np.array([float(v) for v in r[1:]]) for r in rows]
    return series, labels


def write_series(path, labels, series):
    """A file of labelled series in the training file's layout, every value
    written exactly, for the programs to read."""
    lines = [" ".join([str(c)] + [repr(float(v)) for v in s]) for c, s in zip(labels, series)]
    Path(path).write_text("\n".join(lines) + "\n")


def read_vote_shares(path):
    """The vote shares of kestrane-classify's --votes file: a column of
    shares per class, by the class's integer in the forest file."""
    heading, *rows = [line.split("\t") for line in Path(path).read_text().splitlines()]
    shares = np.array([[float(v) for v in row[1:]] for row in rows])
    return {int(c): shares[:, k] for k, c in enumerate(heading[1:])}


def without_run_lines(text):
    """A tree file without the lines that name the program and its data and
    hold the run time: what differs between the trainer and a fit."""
    keep = [
        line
        for line in text.splitlines()
        if not line.startswith((";command =", "; cmd =", "; time =>"))
    ]
    return "\n".join(keep)


def without_time(text):
    """A model file without the time of its time line (a tree's; a forest
    file holds none): what differs between two fits of the same model."""
    return re.sub(r"(?m)^; time =>.*$", "; time =>", text)


@pytest.fixture(scope="session")
def cbf(tmp_path_factory):
    """CBF data of kestrane-make-cbf: (folder, train series, train labels,
    test series, test labels); 8 training series per class, 20 test."""
    folder = tmp_path_factory.mktemp("cbf")
    run([program("kestrane-make-cbf"), "train.txt", "test.txt", "8", "20", "3"], folder)
    X, y = read_series(folder / "train.txt")
    X_test, y_test = read_series(folder / "test.txt")
    return folder, np.vstack(X), y, np.vstack(X_test), y_test


@pytest.fixture(scope="session")
def trained(cbf):
    """The trainer's tree file on the CBF training data, lengths 5 to 40 in
    steps of 5, seed 7."""
    folder = cbf[0]
    run(
        [program("kestrane"), "train.txt", "3", "24", "40", "5", "5", "10", "10", "tree.txt",
         "time.txt"],
        folder,
        seed=7,
    )
    return (folder / "tree.txt").read_text()


TRAINER_PARAMS = dict(max_shapelet_length=40, min_shapelet_length=5, length_step=5, random_state=7)


@pytest.fixture(params=["tree", "forest"])
def make(request):
    """The estimator of a tree, or of a small forest, to be given its
    parameters."""
    import kestrane

    if request.param == "tree":
        return kestrane.ShapeletTreeClassifier
    return functools.partial(kestrane.ShapeletForestClassifier, n_estimators=6)


def searched(make):
    """make of the fixture above, a forest's made to grow searched trees
    (the trainer's) in place of drawn ones; a tree's as it is."""
    if isinstance(make, functools.partial):
        return functools.partial(make, search="searched")
    return make


@pytest.fixture(scope="session")
def dask_client():
    """A client of a local Dask cluster: two worker processes of one thread,
    on the loopback interface only."""
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
        dashboard_address=None, silence_logs=40,
    )
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.fixture
def training_data_pickles(monkeypatch):
    """A list that grows by one each time a TrainingData object is pickled
    (as joblib's Dask backend does when it scatters it)."""
    from kestrane import _dispatch

    pickled = []
    original = _dispatch.TrainingData.__reduce_ex__

    def counting(self, protocol):
        pickled.append(1)
        return original(self, protocol)

    monkeypatch.setattr(_dispatch.TrainingData, "__reduce_ex__", counting)
    return pickled
