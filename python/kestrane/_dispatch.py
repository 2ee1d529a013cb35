"""Trees grown one joblib task each: on threads of this process by default
(the core releases the GIL), or on the workers of a Dask cluster under
``joblib.parallel_backend("dask")``, with the training data sent once."""
import contextlib
import itertools
import signal
import threading

import joblib
import numpy as np

from . import _core


class TrainingData:
    """The training series (flat, with their offsets) and their labels as the
    core takes them.

    One object for every task of a fit: joblib's Dask backend scatters an
    argument that is weakly referable and larger than a kilobyte (by its
    ``__sizeof__``) once to the cluster, and gives the tasks its future, so
    the data travel once, not once per tree."""

    def __init__(self, series, labels):
        self.values = np.concatenate([np.asarray(s, dtype=np.float64) for s in series])
        self.offsets = np.cumsum([0] + [len(s) for s in series])
        self.labels = np.asarray(labels, dtype=np.int64)

    def series(self):
        return [self.values[a:b] for a, b in zip(self.offsets[:-1], self.offsets[1:])]

    def __len__(self):
        return len(self.labels)

    def __sizeof__(self):
        return object.__sizeof__(self) + self.values.nbytes + self.offsets.nbytes + self.labels.nbytes


# The cancel flags of the fits under way in this process, by fit: a task that
# runs here finds its fit's flag; one on a cluster's worker finds none.
_CANCELS = {}
_fit_ids = itertools.count()


def cancel_of(fit_id):
    return _CANCELS.get(fit_id)


@contextlib.contextmanager
def _interrupt_sets(cancel):
    """While it lasts, Ctrl-C on the main thread also sets cancel, so that
    trees on other threads stop between two lengths and joblib's wait for
    them ends; the interrupt itself goes on as before (KeyboardInterrupt)."""
    previous = signal.getsignal(signal.SIGINT)
    if threading.current_thread() is not threading.main_thread() or not callable(previous):
        # Only the main thread can handle signals; an ignored or foreign
        # (C-level) handler is left as it is.
        yield
        return

    def handler(signum, frame):
        cancel.set()
        previous(signum, frame)

    signal.signal(signal.SIGINT, handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def grow_in_parallel(grow_one, data, plans, n_jobs):
    """[grow_one(data, plan, fit_id) for plan in plans], one joblib task each,
    in the order of plans. grow_one finds its cancel flag by cancel_of."""
    fit_id = next(_fit_ids)
    cancel = _core.Cancel()
    _CANCELS[fit_id] = cancel
    try:
        with _interrupt_sets(cancel):
            parallel = joblib.Parallel(n_jobs=n_jobs, batch_size=1, prefer="threads")
            return parallel(joblib.delayed(grow_one)(data, plan, fit_id) for plan in plans)
    finally:
        cancel.set()  # trees still growing here (after an error) stop
        del _CANCELS[fit_id]
