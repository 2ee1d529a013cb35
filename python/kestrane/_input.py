"""Training and test input as the core takes it: series of float64 values,
labels as the integers the tree file writes, parameters as C ints."""
import numbers

import numpy as np
from sklearn.utils import check_array
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import column_or_1d

from . import _core

INT_MIN, INT_MAX = -(2**31), 2**31 - 1

SHAPES = (
    "X must be a 2-D array (series x points), a 3-D array with one channel "
    "(series x 1 x points) or a list of 1-D series"
)


def as_series(X):
    """The series of X as a list of 1-D float64 arrays (views where X is
    already float64), and the number of points of the longest.

    X is a 2-D array, a 3-D array with one channel, or a list of 1-D arrays
    of any lengths; trailing NaN is padding (the core drops it)."""
    if isinstance(X, (list, tuple)) and _ragged(X):
        series = []
        for i, s in enumerate(X):
            a = check_array(
                s, dtype=np.float64, force_all_finite=False, ensure_2d=False, ensure_min_samples=0
            )
            if a.ndim != 1:
                raise ValueError(f"{SHAPES}; series {i} has the shape {a.shape}")
            series.append(a)
        if not series:
            raise ValueError("Found array with 0 sample(s) while a minimum of 1 is required.")
        return series, max(len(s) for s in series)
    a = check_array(X, dtype=np.float64, force_all_finite=False, allow_nd=True, ensure_2d=False)
    if a.ndim == 1:
        raise ValueError(f"{SHAPES}; got a 1-D array of shape {a.shape}")
    if a.ndim == 3:
        if a.shape[1] != 1:
            raise ValueError(
                f"{SHAPES}; got a 3-D array of shape {a.shape} with {a.shape[1]} channels"
            )
        a = a[:, 0, :]
    elif a.ndim != 2:
        raise ValueError(f"{SHAPES}; got an array of shape {a.shape}")
    return list(a), a.shape[1]


def _ragged(X):
    lengths = set()
    for s in X:
        if np.ndim(s) != 1:
            return True
        lengths.add(len(s))
    return len(lengths) != 1


def as_labels(y, n_series):
    """classes_ (sorted as scikit-learn sorts them), each series' index into
    them, and the integer each class stands for in the tree file."""
    y = column_or_1d(y, warn=True)
    check_classification_targets(y)
    if len(y) != n_series:
        raise ValueError(f"X holds {n_series} series but y {len(y)} labels")
    classes, codes = np.unique(y, return_inverse=True)
    if len(classes) < 2:
        raise ValueError(
            f"y holds only one class ({classes[0]!r}): a tree needs at least 2 classes"
        )
    return classes, codes, class_numbers(classes, codes)


def class_numbers(classes, codes):
    """The integer each class stands for in the tree file: its own value
    where every class is an integer of C's int (also written `2.0`, as a
    number or as text) and no two are the same integer; else 1, 2, ... in
    the order of first appearance, as kestrane-convert numbers text labels."""
    own = [_integer_of(c) for c in classes]
    if None not in own and len(set(own)) == len(own):
        return np.array(own, dtype=np.int64)
    _, first = np.unique(codes, return_index=True)
    numbers_ = np.empty(len(classes), dtype=np.int64)
    numbers_[np.argsort(first, kind="stable")] = np.arange(1, len(classes) + 1)
    return numbers_


def _integer_of(label):
    if isinstance(label, (bool, np.bool_)):
        return None
    if isinstance(label, numbers.Integral):
        value = int(label)
    elif isinstance(label, numbers.Real):
        if not np.isfinite(label) or label != int(label):
            return None
        value = int(label)
    elif isinstance(label, str):
        return _core.integer_label(label)
    else:
        return None
    return value if INT_MIN <= value <= INT_MAX else None


def ids_of_columns(numbers_, labels_of_ids):
    """The class id of each column of classes_ (whose numbers are numbers_)
    in a model whose class ids are labelled labels_of_ids: the core counts
    and votes by class id (classes in order of first appearance), the
    estimators' columns follow classes_."""
    id_of = {int(n): k for k, n in enumerate(labels_of_ids)}
    return np.array([id_of[int(n)] for n in numbers_])


def length_range(min_shapelet_length, max_shapelet_length, longest):
    """The shortest and longest searched length as the core takes them; a
    max_shapelet_length of None is the longest series (longest points)."""
    min_len = whole("min_shapelet_length", min_shapelet_length)
    max_len = longest
    if max_shapelet_length is not None:
        max_len = whole("max_shapelet_length", max_shapelet_length)
    return min_len, max_len


def lengths_of(series):
    """Every series' length without its trailing NaN padding, as an array (the
    core's error for a bad value). Refuses a series with nothing left, which
    no tree can test or learn from, naming its row from 0."""
    lengths = np.asarray(_core.lengths(series), dtype=np.int64)
    empty = np.flatnonzero(lengths == 0)
    if len(empty):
        row = int(empty[0])
        what = (
            "is empty"
            if len(series[row]) == 0
            else "is all NaN (trailing NaN is padding, so no value is left)"
        )
        others = f"; rows {listed(empty[1:])} have none either" if len(empty) > 1 else ""
        raise ValueError(f"row {row} of X {what}: a series needs at least one value{others}")
    return lengths


def check_searched(lengths, min_len, max_len, max_given):
    """Refuses series (of these lengths, padding dropped) that no searched
    length fits, where the core would grow a tree of one leaf. A given
    maximum below min_len is left to the core, whose own error it is."""
    searched_at_least = max(min_len, _core.MIN_SEARCHED_LENGTH)
    if max_given and max_len < min_len:
        return
    if min(max_len, max(lengths)) < searched_at_least:
        raise ValueError(
            f"no series holds a searched length: the longest has {max(lengths)} points, "
            f"the lengths searched run from min_shapelet_length={min_len} to {max_len} "
            "(lengths of 4 or less are skipped)"
        )


def whole(name, value, low=INT_MIN):
    """A parameter that the core takes as a C int."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    if not low <= value <= INT_MAX:
        raise ValueError(f"{name} must lie between {low} and {INT_MAX}, not {value}")
    return int(value)


def listed(items, most=5):
    """The first most of items for a message, then "..." for the others."""
    items = list(items)
    return ", ".join(str(i) for i in items[:most]) + (", ..." if len(items) > most else "")


def naming(text, param, value):
    """An error text of the core (its line break dropped) followed by the
    parameter and the value it refuses."""
    return f"{text.rstrip()} ({param}={value!r})"


def number(name, value):
    """A parameter that the core takes as a C double."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError(f"{name} must be a number, not {value!r}")
    return float(value)


def seed_of(random_state):
    """The trainer's seed: KESTRANE_SEED or the time for None (as the trainer
    chooses it), the number itself, or a number drawn from a numpy
    generator."""
    if random_state is None:
        return _core.choose_seed()
    if isinstance(random_state, np.random.Generator):
        return int(random_state.integers(0, INT_MAX, endpoint=True))
    if isinstance(random_state, np.random.RandomState):
        return int(random_state.randint(0, INT_MAX))
    return whole("random_state", random_state)
