"""ShapeletTreeClassifier: one shapelet tree grown by the trainer's own code."""
import time
from dataclasses import dataclass
from typing import Optional

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.validation import check_is_fitted

from . import _core, _dispatch, _display, _input
from ._checks import xfail_checks
from ._fitted import DATA_NAME, FittedModelMixin
from ._warning import warn


@dataclass(eq=False)
class Node:
    """A node of a fitted tree, numbered as in the tree file (the root is 1,
    the children of n are 2n, near, and 2n + 1, far). Counts are training
    series per class, in the order of ``classes_``."""

    id: int
    leaf: bool
    counts: np.ndarray
    # A leaf: the class it gives.
    label: object = None
    # An inner node: the length values of training series source (its index
    # in X) from position; series whose best window lies at most threshold
    # away (z-normalised Euclidean distance) go near.
    source: Optional[int] = None
    # The channel of the series the test measures, from 0 (0 for series of
    # one channel).
    channel: Optional[int] = None
    position: Optional[int] = None
    length: Optional[int] = None
    threshold: Optional[float] = None
    near: Optional[np.ndarray] = None
    far: Optional[np.ndarray] = None
    values: Optional[np.ndarray] = None


class FittedTreeMixin(FittedModelMixin):
    """What a fitted tree gives beside its predictions: the training class
    shares of the leaf reached, and its picture."""

    def _read(self, text):
        return _core.TreeModel(text)

    def predict_proba(self, X):
        """The training class shares of the leaf each series reaches (of its
        side of the last node, where no training series went that way), in
        the order of ``classes_``."""
        counts = self._applied("counts", self._test_series(X))
        counts = counts[:, self._id_of_column].astype(np.float64)
        totals = counts.sum(axis=1)
        # A root that was never split is one leaf of every training series.
        counts[totals == 0] = self._class_counts
        return counts / counts.sum(axis=1, keepdims=True)

    def to_svg(self, X=None):
        """kestrane-show's picture of the tree over its training series, its
        classes named as in ``classes_``. With X, one series (a 1-D array;
        for a tree of several channels a 2-D array, channels x points, or a
        list of its channels; or an X of one row), its way is marked as
        ``kestrane-show --series`` marks it: the nodes and edges it takes,
        and its nearest window in the panel of each test it meets."""
        check_is_fitted(self)
        way = None if X is None else self._one_series(X)
        numbers_ = self.class_numbers_[self._codes]
        model = self._read_back()
        svg, _ = model.picture(
            self._series,
            numbers_.tolist(),
            DATA_NAME,
            self._class_names(model.labels),
            way=way,
            way_name="the series X",
        )
        return svg

    def _one_series(self, X):
        """The series X stands for, as the only one of a list."""
        channels = self.__dict__.get("n_channels_", 1)
        one = np.ndim(X) == 1 if channels == 1 else (
            isinstance(X, (list, tuple)) and all(np.ndim(c) == 1 for c in X)
        ) or (not isinstance(X, (list, tuple)) and np.ndim(X) == 2)
        if one:
            X = [list(X) if isinstance(X, (list, tuple)) else X]
        series = self._test_series(X)
        if len(series) != 1:
            raise ValueError(f"X must be one series to draw its way; it holds {len(series)}")
        return series

    def _class_names(self, labels):
        """The names of the tree file's class ids: the classes_ they stand for."""
        by_number = dict(zip(self.class_numbers_.tolist(), self.classes_.tolist()))
        return [str(by_number.get(label, label)) for label in labels]

    def _fitted_html(self):
        return _display.picture_html(self.to_svg())

    def _repr_svg_(self):
        # The picture as SVG alone, without the XML declaration an HTML page
        # may not hold.
        if not hasattr(self, "_text"):
            return None
        return _display.inline_svg(self.to_svg())


class ShapeletTreeClassifier(FittedTreeMixin, ClassifierMixin, BaseEstimator):
    """A shapelet decision tree, grown by Kestrane's trainer in-process.

    Parameters (the trainer's arguments in brackets):

    max_shapelet_length : int or None, default None (Max_Length)
        Longest subsequence length searched; None is the longest series.
    min_shapelet_length : int, default 5 (Min_Length)
        Shortest length searched, from 1; lengths of 4 or less are skipped.
    length_step : int, default 1 (Step)
        Step between searched lengths.
    rounds : int, default 10 (R)
        Masking rounds per length.
    top_k : int, default 10 (top_k)
        Best-scored words measured exactly per length; a negative value takes
        the first |top_k| words unsorted. 1 to 1,000,000 in size, as for the
        forest, and so are rounds and length_step.
    random_state : None, int or numpy generator (KESTRANE_SEED)
        The seed of the masks: None takes KESTRANE_SEED where it is set, else
        a seed drawn from the operating system's entropy (``seed_`` records
        it); a generator gives a seed drawn from it.
    n_jobs : int or None, default None (KESTRANE_THREADS)
        Threads that search a node's lengths side by side; None is 1 unless
        a joblib backend context of this machine says otherwise, -1 every
        CPU. The tree does not depend on it.
    verbose : int, default 0
        0 is silent; 1 or more writes, once the tree is grown, a line per
        node and one with the totals and the time, on standard error.

    Attributes: ``classes_``, ``class_numbers_`` (the integer each class is
    in the tree file), ``tree_`` (the nodes), ``seed_``, ``n_features_in_``
    (points of the longest training series).
    """

    def __init__(
        self,
        max_shapelet_length=None,
        min_shapelet_length=5,
        length_step=1,
        rounds=10,
        top_k=10,
        random_state=None,
        n_jobs=None,
        verbose=0,
    ):
        self.max_shapelet_length = max_shapelet_length
        self.min_shapelet_length = min_shapelet_length
        self.length_step = length_step
        self.rounds = rounds
        self.top_k = top_k
        self.random_state = random_state
        self.n_jobs = n_jobs
        self.verbose = verbose

    def fit(self, X, y):
        series, longest = _input.as_series(X)
        classes, codes, numbers_ = _input.as_labels(y, len(series))
        min_len, max_len = _input.length_range(
            self.min_shapelet_length, self.max_shapelet_length, longest
        )
        params = dict(
            max_len=max_len,
            min_len=min_len,
            step=_input.option("length_step", self.length_step),
            rounds=_input.option("rounds", self.rounds),
            top_k=_input.top_k_of(self.top_k),
        )
        threads = _dispatch.threads_here(_input.jobs(self.n_jobs))
        verbose = _input.verbosity(self.verbose)
        seed = _input.seed_of(self.random_state)
        lengths = _input.lengths_of(series)
        _input.check_searched(lengths, min_len, max_len, self.max_shapelet_length is not None)
        start = time.monotonic()
        grown = _core.grow_tree(
            series,
            numbers_[codes].tolist(),
            len(classes),
            seed=seed,
            threads=threads,
            command=command_words(type(self).__name__, len(classes), len(series), params),
            **params,
        )
        if grown["threads"] < threads:
            warn(
                f"the memory budget held {grown['threads']} of the {threads} threads: "
                "the tree was grown on fewer (KESTRANE_MEMORY sets the budget)"
            )
        self._set_fitted(grown, series, lengths, classes, codes, numbers_, seed, longest)
        if verbose:
            say_nodes(self.tree_, time.monotonic() - start, grown["threads"], self.n_channels_)
        return self

    def _set_fitted(self, grown, series, lengths, classes, codes, numbers_, seed, longest):
        self._set_text(grown["text"], classes, numbers_, grown["labels"], lengths)
        self.seed_ = seed
        self.n_features_in_ = longest
        self.n_channels_ = _input.channel_count(series)
        self._codes = codes
        # Copies without padding: what the picture routes, safe from later
        # changes to X.
        self._series = [
            [np.array(c) for c in s] if isinstance(s, list) else np.array(s[:n])
            for s, n in zip(series, lengths)
        ]
        self._class_counts = np.bincount(codes, minlength=len(classes)).astype(np.float64)
        self.tree_ = self._nodes(grown["nodes"])
        if len(self.tree_) == 0:
            warn("no subsequence separates the classes: the tree is a single leaf", stacklevel=4)

    def _nodes(self, rows):
        by_id = {row["id"]: row for row in rows}
        to_classes = self._id_of_column
        nodes = []
        for row in rows:
            if row["leaf"]:
                parent = by_id[row["id"] // 2]
                side = parent["near"] if row["id"] % 2 == 0 else parent["far"]
                nodes.append(
                    Node(
                        id=row["id"],
                        leaf=True,
                        counts=side[to_classes],
                        label=self._numbers_to_classes([row["label"]])[0],
                    )
                )
                continue
            nodes.append(
                Node(
                    id=row["id"],
                    leaf=False,
                    counts=(row["near"] + row["far"])[to_classes],
                    source=row["source"],
                    channel=row["channel"],
                    position=row["position"],
                    length=row["length"],
                    threshold=row["threshold"],
                    near=row["near"][to_classes],
                    far=row["far"][to_classes],
                    values=row["values"],
                )
            )
        return nodes

    def _more_tags(self):
        return {"_xfail_checks": xfail_checks("tree"), "requires_y": True}


def say_nodes(nodes, seconds, threads, channels):
    """verbose's lines: a line per node of a grown tree (of series of this
    many channels), then the totals and the time."""
    for node in nodes:
        of = f"X row {node.source}" + (f" channel {node.channel}" if channels > 1 else "")
        what = (
            f"leaf {node.label}"
            if node.leaf
            else f"shapelet of {of}, points {node.position} to "
            f"{node.position + node.length - 1} (length {node.length}) · near "
            f"{int(node.near.sum())}, far {int(node.far.sum())}"
        )
        _dispatch.say(f"node {node.id} · {int(node.counts.sum())} series · {what}")
    tests = sum(not node.leaf for node in nodes)
    leaves = len(nodes) - tests or 1  # a root never split is one leaf
    _dispatch.say(
        f"tree of {_dispatch.counted(tests, 'test')} and {_dispatch.counted(leaves, 'leaf')} · "
        f"{seconds:.1f} s on {_dispatch.counted(threads, 'thread')}"
    )


def command_words(estimator, n_classes, n_series, params):
    """The words of the tree file's command lines: the trainer's arguments,
    with the estimator in place of the program and X for the training file
    (Number_of_Instance stays the fourth word, where kestrane-show reads it)."""
    return [
        f"kestrane.{estimator}",
        DATA_NAME,
        str(n_classes),
        str(n_series),
        str(params["max_len"]),
        str(params["min_len"]),
        str(params["step"]),
        str(params["rounds"]),
        str(params["top_k"]),
    ]
