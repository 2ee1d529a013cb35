"""ShapeletTreeClassifier: one shapelet tree grown by the trainer's own code."""
from dataclasses import dataclass
from typing import Optional

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.validation import check_is_fitted

from . import _core, _input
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

    def to_svg(self):
        """kestrane-show's picture of the tree over its training series."""
        check_is_fitted(self)
        numbers_ = self.class_numbers_[self._codes]
        svg, _ = self._read_back().picture(self._series, numbers_.tolist(), DATA_NAME)
        return svg

    def _repr_svg_(self):
        if not hasattr(self, "_text"):
            return None
        return self.to_svg()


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
        The seed of the masks: None takes KESTRANE_SEED or the time, as the
        trainer does; a generator gives a seed drawn from it.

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
    ):
        self.max_shapelet_length = max_shapelet_length
        self.min_shapelet_length = min_shapelet_length
        self.length_step = length_step
        self.rounds = rounds
        self.top_k = top_k
        self.random_state = random_state

    def fit(self, X, y):
        series, longest = _input.as_series(X)
        classes, codes, numbers_ = _input.as_labels(y, len(series))
        min_len, max_len = _input.length_range(
            self.min_shapelet_length, self.max_shapelet_length, longest
        )
        params = dict(
            max_len=max_len,
            min_len=min_len,
            step=_input.whole("length_step", self.length_step),
            rounds=_input.whole("rounds", self.rounds),
            top_k=_input.whole("top_k", self.top_k),
        )
        lengths = _input.lengths_of(series)
        _input.check_searched(lengths, min_len, max_len, self.max_shapelet_length is not None)
        check_bounds(params)
        seed = _input.seed_of(self.random_state)
        threads = _core.choose_threads()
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
        return self

    def _set_fitted(self, grown, series, lengths, classes, codes, numbers_, seed, longest):
        self._set_text(grown["text"], classes, numbers_, grown["labels"], lengths)
        self.seed_ = seed
        self.n_features_in_ = longest
        self._codes = codes
        # Copies without padding: what the picture routes, safe from later
        # changes to X.
        self._series = [np.array(s[:n]) for s, n in zip(series, lengths)]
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


# The whole-number parameters of a tree that kestrane-forest bounds for a
# forest (from 1 to MAX_OPTION), by their key in the core's parameters, with
# the trainer's argument that the error names.
BOUNDED = (
    ("length_step", "step", "Step"),
    ("rounds", "rounds", "R"),
    ("top_k", "top_k", "|top_k|"),
)


def check_bounds(params):
    """Refuses, as kestrane-forest refuses for a forest, the tree's parameters
    outside 1 to MAX_OPTION and a min_len below 1, with the forest's kind of
    text: the argument, then the parameter and its value. top_k counts by its
    size, a negative top_k taking the |top_k| lowest SAX words; a step below
    1 is left to the trainer, whose own error it is."""
    for param, key, argument in BOUNDED:
        value = params[key]
        size = abs(value) if key == "top_k" else value
        if size > _core.MAX_OPTION or (size < 1 and key != "step"):
            raise ValueError(_input.naming(_core.option_text(argument), param, value))
    if params["min_len"] < 1:
        raise ValueError(
            _input.naming("Error!! Min_Length must be at least 1.", "min_shapelet_length",
                          params["min_len"])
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
