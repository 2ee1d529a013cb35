"""Trees grown one joblib task each: on threads of this process by default
(the core releases the GIL), or on the workers of a Dask cluster under
``joblib.parallel_backend("dask")``, with the training data sent once.
With verbose, a line on standard error as each tree is done."""
import contextlib
import itertools
import signal
import sys
import threading
import time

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
        # A series of several channels is a list of them, each kept flat in
        # turn.
        nested = bool(series) and isinstance(series[0], list)
        self.channels = len(series[0]) if nested else 1
        flat = [c for s in series for c in s] if nested else series
        self.values = np.concatenate([np.asarray(s, dtype=np.float64) for s in flat])
        self.offsets = np.cumsum([0] + [len(s) for s in flat])
        self.labels = np.asarray(labels, dtype=np.int64)

    def series(self):
        flat = [self.values[a:b] for a, b in zip(self.offsets[:-1], self.offsets[1:])]
        if self.channels == 1:
            return flat
        c = self.channels
        return [flat[i * c : (i + 1) * c] for i in range(len(self.labels))]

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


def _is_local(backend):
    return type(backend).__name__ in _LOCAL_BACKENDS


def threads_here(n_jobs):
    """The threads of this process that n_jobs stands for, as joblib counts
    them: None is 1 unless a joblib context of this machine sets n_jobs; -1
    is every CPU, -2 all but one, and so on. (A cluster's context sets no
    threads here.)"""
    backend, _ = joblib.parallel.get_active_backend(prefer="threads")
    if _is_local(backend):
        return joblib.effective_n_jobs(n_jobs)
    return joblib.parallel.ThreadingBackend().effective_n_jobs(n_jobs)


def counted(n, word):
    """n and word, in the plural unless n is 1 ("leaf", "leaves")."""
    if n == 1:
        return f"1 {word}"
    return f"{n} {word[:-1] + 'ves' if word.endswith('f') else word + 's'}"


def say(line):
    """A line of progress (verbose) on standard error."""
    print(line, file=sys.stderr, flush=True)


class TreesDone:
    """A line per tree done, with the count, the time since the start and
    what is left at the pace so far: ``tree 47/200 · 8.0 s · about 26 s
    left``. Called from joblib's threads."""

    def __init__(self, total):
        self.total = total
        self.start = time.monotonic()
        self.said = 0
        self.lock = threading.Lock()

    def elapsed(self):
        return time.monotonic() - self.start

    def __call__(self, done):
        with self.lock:
            if done <= self.said:
                return
            self.said = done
            elapsed = self.elapsed()
            line = f"tree {done}/{self.total} · {elapsed:.1f} s"
            if done < self.total:
                line += f" · about {elapsed / done * (self.total - done):.0f} s left"
            say(line)


class _Parallel(joblib.Parallel):
    """joblib.Parallel that gives report (where there is one) the number of
    tasks done each time one ends: joblib calls print_progress in this
    process on every backend, a cluster's too."""

    def __init__(self, report, **kwargs):
        super().__init__(**kwargs)
        self._report = report

    def print_progress(self):
        if self._report is not None:
            self._report(self.n_completed_tasks)


def jobs_within_budget(data, options, n_jobs):
    """n_jobs, or the fewer trees that the memory budget lets grow at once
    when they grow on this machine (with a KestraneWarning that says so).
    Raises MemoryError when not even one tree fits."""
    backend, _ = joblib.parallel.get_active_backend(prefer="threads")
    if not _is_local(backend):
        return n_jobs
    want = joblib.effective_n_jobs(n_jobs)
    held, note = _core.trees_the_budget_holds(data.series(), options, want)
    if held < want:
        warn(note.strip().rstrip(".") + " (KESTRANE_MEMORY sets the budget)", stacklevel=4)
        return held
    return n_jobs


def grow_in_parallel(grow_one, data, plans, n_jobs, report=None):
    """[grow_one(data, plan, fit_id) for plan in plans], one joblib task each,
    in the order of plans; report, where given, is called with the number of
    tasks done as each ends. grow_one finds its cancel flag by cancel_of.
    When this ends by an error or an interrupt, the tasks that run on
    threads here have stopped (they stop between two lengths once the flag
    is set)."""
    fit_id = next(_fit_ids)
    fit = _Fit()
    _FITS[fit_id] = fit
    try:
        with _interrupt_sets(fit.cancel):
            parallel = _Parallel(report, n_jobs=n_jobs, batch_size=1, prefer="threads")
            return parallel(joblib.delayed(_run)(grow_one, data, plan, fit_id) for plan in plans)
    finally:
        fit.cancel.set()  # trees still growing here (after an error) stop
        fit.wait_idle()
        del _FITS[fit_id]
