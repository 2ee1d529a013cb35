"""What a fitted tree and a fitted forest share: the model file's text, read
back by the classifier's own code for every prediction (so that the exported
file classifies the same series alike), pickled as that text; the test
series refused or warned about alike."""
import numpy as np
from sklearn.utils.validation import check_is_fitted

from . import _input
from ._warning import warn

# The model file's command line names the data by this word, where the
# programs name the training file; kestrane-show's picture names it so too.
DATA_NAME = "X"


class FittedModelMixin:
    """A fitted model kept as its file's text (``_text``); ``_read`` reads
    that text back with the core's reader, once, as ``_model``, which is not
    pickled."""

    def _read(self, text):
        raise NotImplementedError

    def _read_back(self):
        model = self.__dict__.get("_model")
        if model is None:
            model = self._read(self._text)
            self.__dict__["_model"] = model
        return model

    def __getstate__(self):
        state = dict(super().__getstate__())
        state.pop("_model", None)
        return state

    def _set_text(self, text, classes, numbers_, labels_of_ids, lengths):
        """A fit's model text, classes_, class_numbers_, the class id of every
        column of classes_ among the model's classes, labelled labels_of_ids,
        and the shortest and longest of the training series' lengths (padding
        dropped)."""
        self.__dict__.pop("_model", None)
        self._text = text
        self.classes_ = classes
        self.class_numbers_ = numbers_
        self._id_of_column = _input.ids_of_columns(numbers_, labels_of_ids)
        self._length_range = (int(lengths.min()), int(lengths.max()))

    def _fitted_html(self):
        """What a fitted model shows as in a notebook."""
        raise NotImplementedError

    def _repr_mimebundle_(self, **kwargs):
        """In a notebook: scikit-learn's box before fit, then the fitted
        model's picture or summary as HTML, which Jupyter's front ends and
        nbconvert's HTML export all show ahead of the plain text."""
        bundle = super()._repr_mimebundle_(**kwargs)
        if "_text" not in self.__dict__:
            return bundle
        return {"text/html": self._fitted_html(), "text/plain": bundle["text/plain"]}

    @property
    def _repr_html_(self):
        # For the consumers that ask for HTML alone: the same as the bundle.
        if "_text" in self.__dict__:
            return self._fitted_html
        return super()._repr_html_

    def export_text(self):
        """The model file the program writes for these series (in this order)
        and this seed; its command line names the estimator and X."""
        check_is_fitted(self)
        return self._text

    def _numbers_to_classes(self, numbers_):
        order = np.argsort(self.class_numbers_)
        at = np.searchsorted(self.class_numbers_, numbers_, sorter=order)
        return self.classes_[order[at]]

    def _test_series(self, X):
        """The series of X, to be classified by the fitted model. Refuses a row
        with no value; warns of series shorter or longer than every training
        series (not for a model pickled before it kept their lengths)."""
        check_is_fitted(self)
        series, _ = _input.as_series(X)
        fitted = self.__dict__.get("n_channels_", 1)
        if _input.channel_count(series) != fitted:
            raise ValueError(
                f"X has series of {_input.channel_count(series)} channels; the model was fitted "
                f"on series of {fitted}"
            )
        lengths = _input.lengths_of(series)
        span = self.__dict__.get("_length_range")
        if span is not None:
            outside = np.count_nonzero((lengths < span[0]) | (lengths > span[1]))
            if outside:
                trained = f"{span[0]}" if span[0] == span[1] else f"{span[0]} to {span[1]}"
                warn(
                    f"{outside} of the {len(series)} series are shorter or longer than every "
                    f"training series (those have {trained} points, trailing NaN padding "
                    "dropped)",
                    stacklevel=4,
                )
        return series

    def _applied(self, method, series):
        """The result of the model read back's method (classify, counts,
        vote_shares) on series; warns of the series that met a shapelet longer
        than themselves (a searched test sends them to its far side, a drawn
        one on without a window)."""
        result, shorter = getattr(self._read_back(), method)(series)
        drawn = any(t.search == "drawn" for t in getattr(self, "trees_", ()))
        if shorter and drawn:
            warn(
                f"{shorter} of the {len(series)} series met a shapelet that spans more points "
                "than themselves, and went on without a window of it (no distance, no "
                "occurrence)",
                stacklevel=4,
            )
        elif shorter:
            warn(
                f"{shorter} of the {len(series)} series met a shapelet longer than themselves "
                "and went to its far side",
                stacklevel=4,
            )
        return result

    def explain(self, X):
        """Why each series of X gets its class, as ``kestrane-classify
        --explain`` writes it: a list per series of records (dicts).

        A tree gives one record per node of the series' way from the root:
        for each test ``node``, ``channel`` (from 0), ``start`` (of the
        series' window nearest the shapelet, the one whose distance decided;
        None where the series is shorter than the shapelet), ``distance``,
        ``threshold``, ``side`` ("near": distance at most threshold, or
        "far") and ``label`` None; then its end: ``node``, ``side`` "leaf" (or
        "empty": no training series went there, and the side's majority
        answers), ``label`` the class given, the other fields None.

        A forest gives one record per tree: ``tree``, ``representation``
        ("raw" or "differences", what the tree sees of the series), the test
        that decided its vote (the last of its way: ``node``, ``channel``,
        ``start``, ``distance``, ``threshold``, ``side``; None in each where
        the tree is a single leaf), ``leaf`` (the node the way ends at) and
        ``vote`` (a class). A distance of 1e20 means no window of the
        shapelet's length. A drawn tree's record (``representation``
        "drawn") says what its test measures, as the program's columns do:
        ``of`` ("raw" or "differences"), ``dilation`` (the spacing of the
        shapelet's points), ``feature`` ("distance" or "occurrences"),
        ``value`` in place of ``distance`` (the smallest distance, inf with no
        window, or the windows within ``radius``), and its nodes are
        numbered as the forest file numbers them."""
        records = self._read_back().explain(self._test_series(X))
        key = "vote" if "vote" in (records[0][0] if records and records[0] else {}) else "label"
        numbers_ = [r[key] for way in records for r in way if r[key] is not None]
        classes = iter(self._numbers_to_classes(numbers_).tolist() if numbers_ else [])
        for way in records:
            for r in way:
                if r[key] is not None:
                    r[key] = next(classes)
        return records

    def predict(self, X):
        """The class of each series, as kestrane-classify gives it."""
        return self._numbers_to_classes(self._applied("classify", self._test_series(X)))

    def score(self, X, y, sample_weight=None):
        """The mean accuracy of predict on X against y, as scikit-learn's;
        warns of labels in y that are no class of the fit (no series of theirs
        can be predicted right)."""
        accuracy = super().score(X, y, sample_weight)
        labels = np.ravel(np.asarray(y, dtype=object))
        known = set(self.classes_.tolist())
        unseen = [label for label in labels if label not in known]
        if unseen:
            warn(
                f"{len(unseen)} of the {len(labels)} labels of y are of classes the model never "
                f"saw in fit ({_input.listed(dict.fromkeys(unseen))}); those series count as "
                "wrong"
            )
        return accuracy
