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
from ._warning import warn

# The joblib backends whose tasks run on this machine, within its memory.
_LOCAL_BACKENDS = ("ThreadingBackend", "SequentialBackend", "LokyBackend", "MultiprocessingBackend")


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


class _Fit:
    """A fit under way in this process: its cancel flag, and how many of its
    tasks run here."""

    def __init__(self):
        self.cancel = _core.Cancel()
        self.running = 0
        self.changed = threading.Condition()

    def count(self, change):
        with self.changed:
            self.running += change
            self.changed.notify_all()

    def wait_idle(self):
        with self.changed:
            self.changed.wait_for(lambda: self.running == 0)


# The fits under way in this process, by fit: a task that runs here finds its
# fit's cancel flag and is counted; one on a cluster's worker finds neither.
_FITS = {}
_fit_ids = itertools.count()


def cancel_of(fit_id):
    fit = _FITS.get(fit_id)
    return None if fit is None else fit.cancel


def _run(grow_one, data, plan, fit_id):
    """One task: grow_one, counted among its fit's tasks where that fit is
    under way in this process."""
    fit = _FITS.get(fit_id)
    if fit is None:
        return grow_one(data, plan, fit_id)
    fit.count(+1)
    try:
        return grow_one(data, plan, fit_id)
    finally:
        fit.count(-1)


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


def jobs_within_budget(data, options, n_jobs):
    """n_jobs, or the fewer trees that the memory budget lets grow at once
    when they grow on this machine (with a KestraneWarning that says so).
    Raises MemoryError when not even one tree fits."""
    backend, _ = joblib.parallel.get_active_backend(prefer="threads")
    if type(backend).__name__ not in _LOCAL_BACKENDS:
        return n_jobs
    want = joblib.effective_n_jobs(n_jobs)
    held, note = _core.trees_the_budget_holds(data.series(), options, want)
    if held < want:
        warn(note.strip().rstrip(".") + " (KESTRANE_MEMORY sets the budget)", stacklevel=4)
        return held
    return n_jobs


def grow_in_parallel(grow_one, data, plans, n_jobs):
    """[grow_one(data, plan, fit_id) for plan in plans], one joblib task each,
    in the order of plans. grow_one finds its cancel flag by cancel_of. When
    this ends by an error or an interrupt, the tasks that run on threads here
    have stopped (they stop between two lengths once the flag is set)."""
    fit_id = next(_fit_ids)
    fit = _Fit()
    _FITS[fit_id] = fit
    try:
        with _interrupt_sets(fit.cancel):
            parallel = joblib.Parallel(n_jobs=n_jobs, batch_size=1, prefer="threads")
            return parallel(joblib.delayed(_run)(grow_one, data, plan, fit_id) for plan in plans)
    finally:
        fit.cancel.set()  # trees still growing here (after an error) stop
        fit.wait_idle()
        del _FITS[fit_id]
