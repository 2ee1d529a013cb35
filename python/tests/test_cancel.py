"""Ctrl-C stops a long fit with KeyboardInterrupt; the next fit is whole."""
import signal
import threading

import numpy as np
import pytest

import kestrane

rng = np.random.default_rng(5)
X = rng.normal(size=(20, 24))
y = np.arange(20) % 2


def interrupt_soon():
    """SIGINT to the main thread once the fit is under way (a real signal,
    which also wakes a main thread that waits on a lock)."""
    main = threading.main_thread().ident
    timer = threading.Timer(0.3, signal.pthread_kill, (main, signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_stops_a_fit():
    # Lengths far beyond the data take the masking draws of each length: a
    # fit of hours, checked for cancellation every 65,536 lengths.
    endless = kestrane.ShapeletTreeClassifier(max_shapelet_length=2**31 - 1, random_state=1)
    timer = interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        endless.fit(X, y)
    timer.join()
    assert not hasattr(endless, "classes_")
    # The interrupted run left nothing behind on this thread.
    short = kestrane.ShapeletTreeClassifier(max_shapelet_length=24, random_state=1).fit(X, y)
    again = kestrane.ShapeletTreeClassifier(max_shapelet_length=24, random_state=1).fit(X, y)
    assert short.export_text().split("; cmd")[0] == again.export_text().split("; cmd")[0]


def test_cancel_flag_stops_a_fit_on_another_thread():
    cancel = kestrane._core.Cancel()
    outcome = []

    def grow():
        try:
            kestrane._core.grow_tree(
                list(X), y.tolist(), 2, 2**31 - 1, 5, 1, 10, 10, 1, 1, ["t"], cancel
            )
        except KeyboardInterrupt as e:
            outcome.append(str(e))

    worker = threading.Thread(target=grow)
    worker.start()
    worker.join(0.3)
    assert worker.is_alive()
    cancel.set()
    worker.join()
    assert outcome == ["The run was cancelled."]
