"""Trees as joblib tasks: the same trees on one thread, on several, and on
the two worker processes of a local Dask cluster, the data sent once; Ctrl-C
stops trees on other threads."""
import os
import signal
import sys
import threading

import cloudpickle
import joblib
import numpy as np
import pytest

from kestrane import _core, _dispatch

# The task below travels to the cluster's workers by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

rng = np.random.default_rng(11)
SERIES = [rng.normal(size=40 + i % 7) + (i % 3) * np.sin(np.arange(40 + i % 7) / 3) for i in range(30)]
LABELS = [1 + i % 3 for i in range(30)]


def grow_plain(data, plan, fit_id):
    grown = _core.grow_tree(
        data.series(), data.labels.tolist(), 3, plan["max_len"], 5, 2, 3, 3, plan["seed"], 1,
        ["grow_plain"], _dispatch.cancel_of(fit_id),
    )
    return grown["text"].split("; time =>")[0], os.getpid()


PLANS = [dict(seed=s, max_len=30) for s in range(8)]


def grown_with(n_jobs):
    return _dispatch.grow_in_parallel(grow_plain, _dispatch.TrainingData(SERIES, LABELS), PLANS,
                                      n_jobs)


def test_threads_give_the_trees_of_one_thread():
    one = grown_with(1)
    assert len({text for text, _ in one}) > 1  # the seeds make different trees
    assert grown_with(4) == one
    assert grown_with(-1) == one


def test_dask_workers_give_the_same_trees_and_get_the_data_once(dask_client, training_data_pickles):
    with joblib.parallel_backend("dask"):
        on_cluster = grown_with(None)
    assert len(training_data_pickles) == 1  # scattered once, not once per tree
    assert [text for text, _ in on_cluster] == [text for text, _ in grown_with(1)]
    pids = {pid for _, pid in on_cluster}
    assert os.getpid() not in pids and len(pids) == 2


def test_ctrl_c_stops_trees_on_other_threads():
    """The interrupt ends the wait, and the trees under way on other threads
    have stopped by then (an interpreter that exits next would otherwise
    abort on a thread still inside the core)."""
    running = []

    def grow_counted(data, plan, fit_id):
        running.append(plan["seed"])
        try:
            return grow_plain(data, plan, fit_id)
        finally:
            running.remove(plan["seed"])

    endless = [dict(seed=s, max_len=2**31 - 1) for s in range(4)]
    main = threading.main_thread().ident
    timer = threading.Timer(0.5, signal.pthread_kill, (main, signal.SIGINT))
    timer.start()
    before = signal.getsignal(signal.SIGINT)
    with pytest.raises(KeyboardInterrupt):
        _dispatch.grow_in_parallel(grow_counted, _dispatch.TrainingData(SERIES, LABELS), endless, 2)
    timer.join()
    assert running == []
    assert signal.getsignal(signal.SIGINT) is before
    assert not _dispatch._FITS
