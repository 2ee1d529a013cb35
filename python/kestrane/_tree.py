"""ShapeletTreeClassifier: one shapelet tree grown by the trainer's own code."""
import warnings
from dataclasses import dataclass
from typing import Optional

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.validation import check_is_fitted

from . import _core, _input
from ._checks import XFAIL_CHECKS

# The tree file's command line names the data by this word, where the
# trainer names its training file; kestrane-show's picture names it so too.
DATA_NAME = "X"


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


class FittedTreeMixin:
    """What a fitted tree gives: predictions from the tree file's text read
    back by the classifier's code (so that the exported file classifies the
    same series alike), and its picture."""

    def _tree_model(self):
        model = self.__dict__.get("_model")
        if model is None:
            model = _core.TreeModel(self._text)
            self.__dict__["_model"] = model
        return model

    def __getstate__(self):
        state = dict(super().__getstate__())
        state.pop("_model", None)
        return state

    def export_text(self):
        """The tree file the trainer writes for these series (in this order)
        and this seed; its command lines name the estimator and X, its time
        line holds this fit's time."""
        check_is_fitted(self)
        return self._text

    def _numbers_to_classes(self, numbers_):
        order = np.argsort(self.class_numbers_)
        at = np.searchsorted(self.class_numbers_, numbers_, sorter=order)
        return self.classes_[order[at]]

    def predict(self, X):
        """The class each series reaches, as kestrane-classify gives it."""
        check_is_fitted(self)
        series, _ = _input.as_series(X)
        return self._numbers_to_classes(self._tree_model().classify(series))

    def predict_proba(self, X):
        """The training class shares of the leaf each series reaches (of its
        side of the last node, where no training series went that way), in
        the order of ``classes_``."""
        check_is_fitted(self)
        series, _ = _input.as_series(X)
        counts = self._tree_model().counts(series)[:, self._id_of_column].astype(np.float64)
        totals = counts.sum(axis=1)
        # A root that was never split is one leaf of every training series.
        counts[totals == 0] = self._class_counts
        return counts / counts.sum(axis=1, keepdims=True)

    def to_svg(self):
        """kestrane-show's picture of the tree over its training series."""
        check_is_fitted(self)
        numbers_ = self.class_numbers_[self._codes]
        svg, _ = self._tree_model().picture(self._series, numbers_.tolist(), DATA_NAME)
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
        Shortest length searched; lengths of 4 or less are skipped.
    length_step : int, default 1 (Step)
        Step between searched lengths.
    rounds : int, default 10 (R)
        Masking rounds per length.
    top_k : int, default 10 (top_k)
        Best-scored words measured exactly per length; a negative value takes
        the first |top_k| words unsorted.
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
        min_len = _input.whole("min_shapelet_length", self.min_shapelet_length)
        max_len = longest
        if self.max_shapelet_length is not None:
            max_len = _input.whole("max_shapelet_length", self.max_shapelet_length)
        params = dict(
            max_len=max_len,
            min_len=min_len,
            step=_input.whole("length_step", self.length_step),
            rounds=_input.whole("rounds", self.rounds),
            top_k=_input.whole("top_k", self.top_k),
        )
        lengths = _core.lengths(series)
        searched_at_least = max(min_len, _core.MIN_SEARCHED_LENGTH)
        # (A given max_shapelet_length below min_len is the core's own error.)
        given_below_min = self.max_shapelet_length is not None and max_len < min_len
        if not given_below_min and min(max_len, max(lengths)) < searched_at_least:
            raise ValueError(
                f"no series holds a searched length: the longest has {max(lengths)} points, "
                f"the lengths searched run from min_shapelet_length={min_len} to {max_len} "
                "(lengths of 4 or less are skipped)"
            )
        seed = _input.seed_of(self.random_state)
        grown = _core.grow_tree(
            series,
            numbers_[codes].tolist(),
            len(classes),
            seed=seed,
            threads=_core.choose_threads(),
            command=command_words(type(self).__name__, len(classes), len(series), params),
            **params,
        )
        self._set_fitted(grown, series, lengths, classes, codes, numbers_, seed, longest)
        return self

    def _set_fitted(self, grown, series, lengths, classes, codes, numbers_, seed, longest):
        self.__dict__.pop("_model", None)
        self.classes_ = classes
        self.class_numbers_ = numbers_
        self.seed_ = seed
        self.n_features_in_ = longest
        self._text = grown["text"]
        self._codes = codes
        # Copies without padding: what the picture routes, safe from later
        # changes to X.
        self._series = [np.array(s[:n]) for s, n in zip(series, lengths)]
        self._class_counts = np.bincount(codes, minlength=len(classes)).astype(np.float64)
        # The core counts by class id (classes in order of first appearance);
        # the estimator's columns follow classes_.
        id_of = {n: k for k, n in enumerate(grown["labels"])}
        self._id_of_column = np.array([id_of[int(n)] for n in numbers_])
        self.tree_ = self._nodes(grown["nodes"])
        if len(self.tree_) == 0:
            warnings.warn(
                "no subsequence separates the classes: the tree is a single leaf", UserWarning
            )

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
        return {"_xfail_checks": XFAIL_CHECKS, "requires_y": True}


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
