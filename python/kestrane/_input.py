"""Training and test input as the core takes it: series of float64 values,
labels as the integers the tree file writes, parameters as C ints."""
import numbers
import os
import secrets

import numpy as np
from sklearn.utils import check_array
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import column_or_1d

from . import _core

INT_MIN, INT_MAX = -(2**31), 2**31 - 1

SHAPES = (
    "X must be a 2-D array (series x points), a 3-D array (series x channels x points), "
    "a list of 1-D series, a list of 2-D series (channels x points) or of lists of 1-D "
    "channels, or a nested DataFrame (a column per channel, a series per cell)"
)


def _channels_of(item, row):
    """The channels of one series given as a 2-D array or a list of 1-D
    arrays, each a 1-D float64 array."""
    if isinstance(item, (list, tuple)):
        channels = [np.asarray(c, dtype=np.float64) for c in item]
    else:
        a = np.asarray(item, dtype=np.float64)
        channels = list(a) if a.ndim == 2 else [a]
    for c, channel in enumerate(channels):
        if channel.ndim != 1:
            raise ValueError(f"{SHAPES}; X row {row} has a channel {c} of shape {channel.shape}")
    if not channels:
        raise ValueError(f"X row {row} has no channel")
    return channels


def _nested_frame(X):
    """X as a list of series of channels when it is a pandas DataFrame whose
    cells hold series (one column per channel), else None."""
    try:
        import pandas as pd
    except ImportError:
        return None
    if not isinstance(X, pd.DataFrame) or X.shape[0] == 0 or X.shape[1] == 0:
        return None
    if not all(np.ndim(cell) == 1 for cell in X.iloc[0]):
        return None
    return [[X.iat[i, c] for c in range(X.shape[1])] for i in range(X.shape[0])]


def _multichannel(items):
    """items (a list of series of several channels) checked: every series as
    many channels as the first, named by its row where one does not."""
    series = [_channels_of(item, i) for i, item in enumerate(items)]
    if not series:
        raise ValueError("Found array with 0 sample(s) while a minimum of 1 is required.")
    first = len(series[0])
    for i, s in enumerate(series):
        if len(s) != first:
            raise ValueError(
                f"X row {i} has {len(s)} channels where row 0 has {first}: every series "
                "must have as many"
            )
    if first == 1:
        series = [s[0] for s in series]
    longest = max(max(len(c) for c in s) if isinstance(s, list) else len(s) for s in series)
    return series, longest


def _of_channels(item):
    """True when item is a series of channels: a 2-D array, or a list of
    1-D ones."""
    if isinstance(item, (list, tuple)):
        return len(item) > 0 and np.ndim(item[0]) == 1
    return np.ndim(item) == 2


def channel_count(series):
    """The channels of series as as_series gives them (1 for 1-D items)."""
    first = series[0]
    return len(first) if isinstance(first, list) else 1


def as_series(X):
    """The series of X as a list, each a 1-D float64 array (one channel; a
    view where X is already float64) or a list of 1-D float64 arrays (its
    channels), and the number of points of the longest.

    X is a 2-D array (one channel), a 3-D array (series x channels x
    points), a list of 1-D arrays of any lengths, a list of 2-D arrays
    (channels x points) or of lists of 1-D channels of any lengths, or a
    pandas DataFrame with a series in every cell (a column per channel).
    Trailing NaN is padding (the core drops it)."""
    nested = _nested_frame(X)
    if nested is not None:
        return _multichannel(nested)
    if isinstance(X, (list, tuple)) and len(X) > 0 and _of_channels(X[0]):
        return _multichannel(X)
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
            return [list(s) for s in a], a.shape[2]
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
    max_shapelet_length of None is the longest series (longest points).
    Refuses a minimum below 1 and a given maximum below the minimum."""
    min_len = whole("min_shapelet_length", min_shapelet_length, low=1)
    if max_shapelet_length is None:
        return min_len, longest
    max_len = whole("max_shapelet_length", max_shapelet_length, low=1)
    if max_len < min_len:
        raise ValueError(
            f"max_shapelet_length ({max_len}) is below min_shapelet_length ({min_len})"
        )
    return min_len, max_len


def lengths_of(series):
    """Every series' length without its trailing NaN padding, as an array (the
    core's error for a bad value, naming its row of X). Refuses a series with
    nothing left, which no tree can test or learn from, naming its row."""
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
        raise ValueError(f"X row {row} {what}: a series needs at least one value{others}")
    return lengths


def check_searched(lengths, min_len, max_len, max_given):
    """Refuses series (of these lengths, padding dropped) that no searched
    length fits, where the core would grow a tree of one leaf (or refuse a
    longest series below min_len)."""
    searched_at_least = max(min_len, _core.MIN_SEARCHED_LENGTH)
    if min(max_len, max(lengths)) < searched_at_least:
        up_to = (
            f"max_shapelet_length={max_len}"
            if max_given
            else f"{max_len} (max_shapelet_length=None: the longest series)"
        )
        raise ValueError(
            f"no series holds a searched length: the longest has {max(lengths)} points, "
            f"the lengths searched run from min_shapelet_length={min_len} to {up_to} "
            "(lengths of 4 or less are skipped)"
        )


def whole(name, value, low=INT_MIN, high=INT_MAX):
    """A parameter that the core takes as a C int, from low to high."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be a whole number from {low} to {high}, not {value}")
    return int(value)


def option(name, value):
    """A whole-number parameter that kestrane-forest bounds, 1 to MAX_OPTION."""
    return whole(name, value, low=1, high=_core.MAX_OPTION)


def top_k_of(value):
    """A tree's top_k: 1 to MAX_OPTION in size; a negative top_k takes the
    first |top_k| words unsorted, as the trainer takes it."""
    top_k = whole("top_k", value)
    if not 1 <= abs(top_k) <= _core.MAX_OPTION:
        most = _core.MAX_OPTION
        raise ValueError(
            f"top_k must be a whole number from 1 to {most}, or from -{most} to -1 (the first "
            f"|top_k| words, unsorted), not {top_k}"
        )
    return top_k


def share(name, value):
    """A parameter that the core takes as a C double from 0 to 1."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError(f"{name} must be a number from 0 to 1, not {value!r}")
    if not 0 <= value <= 1:
        raise ValueError(f"{name} must be a number from 0 to 1, not {value!r}")
    return float(value)


def jobs(value):
    """n_jobs as joblib takes it: None, or a whole number other than 0."""
    if value is None:
        return None
    if whole("n_jobs", value) == 0:
        raise ValueError(
            "n_jobs must be None, a whole number from 1, or -1 for every CPU (-2 for all but "
            "one, ...), not 0"
        )
    return int(value)


def verbosity(value):
    """verbose: 0 (silent) or more; True counts as 1."""
    if isinstance(value, (bool, np.bool_)):
        return int(value)
    return whole("verbose", value, low=0)


def listed(items, most=5):
    """The first most of items for a message, then "..." for the others."""
    items = list(items)
    return ", ".join(str(i) for i in items[:most]) + (", ..." if len(items) > most else "")


def seed_of(random_state):
    """The trainer's seed: for None, KESTRANE_SEED where it is set, else a
    seed from 0 to INT_MAX drawn from the operating system's entropy (so
    that two fits of the same second differ); the number itself; or a number
    drawn from a numpy generator."""
    if random_state is None:
        if "KESTRANE_SEED" not in os.environ:
            return secrets.randbelow(INT_MAX + 1)
        try:
            return _core.choose_seed()
        except ValueError:
            raise ValueError(
                f"KESTRANE_SEED must be a whole number from {INT_MIN} to {INT_MAX}, not "
                f"{os.environ['KESTRANE_SEED']!r} (random_state=None takes it where it is set)"
            ) from None
    if isinstance(random_state, np.random.Generator):
        return int(random_state.integers(0, INT_MAX, endpoint=True))
    if isinstance(random_state, np.random.RandomState):
        return int(random_state.randint(0, INT_MAX))
    return whole("random_state", random_state)
