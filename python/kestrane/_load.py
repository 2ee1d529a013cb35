"""Files of the archive read by kestrane-convert's own reader."""
import numpy as np

from . import _core

# The core's kAllDimensions: every dimension, each a channel.
_ALL_DIMENSIONS = -1


def load(path, dim=None, fill=None):
    """The series and labels of a file kestrane-convert reads (.ts, .arff,
    delimited lines; the layout told by the content).

    Returns ``(X, y)``: X a 2-D array when every series has the same length,
    else a list of 1-D arrays (padding dropped); y the labels as the file
    writes them (text). ``dim`` (from 1) chooses the dimension of a
    multivariate file, as ``--dim``; without it the file must be univariate.
    ``dim="all"`` reads every dimension, each a channel, as kestrane-convert
    does without ``--dim``: X is then a 3-D array (series x channels x points)
    when every channel of every series has the same length, else a list with
    a 2-D array (channels x points) for each series whose channels share a
    length and a list of 1-D arrays (its channels, padding dropped) for each
    other. ``fill="linear"`` interpolates missing values inside a series, as
    ``--fill linear``. Errors name the file and line: OSError when it cannot
    be read, ValueError for its content."""
    if fill not in (None, "linear"):
        raise ValueError(f"fill must be None or 'linear', not {fill!r}")
    every = isinstance(dim, str) and dim == "all"
    if every:
        dimension = _ALL_DIMENSIONS
    else:
        try:
            dimension = 0 if dim is None else int(dim)
        except (TypeError, ValueError):
            dimension = -1
        if dimension < 0 or dim is not None and dimension < 1:
            raise ValueError(f"dim must be a whole number from 1 or 'all', not {dim!r}")
    try:
        series, labels = _core.load(str(path), dimension, fill == "linear")
    except ValueError as e:
        # The reader's words for the programs, said as this function's.
        text = str(e).replace("(--dim K, K from 1 to", "(dim=K, K from 1 to")
        text = text.replace("--fill linear interpolates", "fill='linear' interpolates")
        if text == str(e):
            raise
        if "dim=K" in text:
            text = text.rstrip(".") + ", or dim='all' for every one."
        error = ValueError(text)
        error.code, error.line = getattr(e, "code", None), getattr(e, "line", None)
        raise error from e
    y = np.array(labels, dtype=str)
    if every:
        return _channels(series), y
    if len({len(s) for s in series}) == 1:
        return np.vstack(series), y
    return series, y


def _channels(series):
    """Series of channels (lists of 1-D arrays) as one 3-D array when every
    channel has one length, else each series as a 2-D array when its
    channels share a length, or as its list of channels."""
    lengths = {len(c) for s in series for c in s}
    if len(lengths) == 1:
        return np.stack([np.vstack(s) for s in series])
    return [np.vstack(s) if len({len(c) for c in s}) == 1 else s for s in series]
