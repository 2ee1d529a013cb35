"""What a fitted tree and a fitted forest share: the model file's text, read
back by the classifier's own code for every prediction (so that the exported
file classifies the same series alike), pickled as that text."""
import numpy as np
from sklearn.utils.validation import check_is_fitted

from . import _input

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

    def _set_text(self, text, classes, numbers_, labels_of_ids):
        """A fit's model text, classes_, class_numbers_, and the class id of
        every column of classes_ among the model's classes, labelled
        labels_of_ids."""
        self.__dict__.pop("_model", None)
        self._text = text
        self.classes_ = classes
        self.class_numbers_ = numbers_
        self._id_of_column = _input.ids_of_columns(numbers_, labels_of_ids)

    def export_text(self):
        """The model file the program writes for these series (in this order)
        and this seed; its command line names the estimator and X."""
        check_is_fitted(self)
        return self._text

    def _numbers_to_classes(self, numbers_):
        order = np.argsort(self.class_numbers_)
        at = np.searchsorted(self.class_numbers_, numbers_, sorter=order)
        return self.classes_[order[at]]

    def predict(self, X):
        """The class of each series, as kestrane-classify gives it."""
        check_is_fitted(self)
        series, _ = _input.as_series(X)
        return self._numbers_to_classes(self._read_back().classify(series))
