"""Files of the archive read by kestrane-convert's own reader."""
import numpy as np

from . import _core


def load(path, dim=None, fill=None):
    """The series and labels of a file kestrane-convert reads (.ts, .arff,
    delimited lines; the layout told by the content).

    Returns ``(X, y)``: X a 2-D array when every series has the same length,
    else a list of 1-D arrays (padding dropped); y the labels as the file
    writes them (text). ``dim`` (from 1) chooses the dimension of a
    multivariate file, as ``--dim``; ``fill="linear"`` interpolates missing
    values inside a series, as ``--fill linear``. Errors name the file and
    line: OSError when it cannot be read, ValueError for its content."""
    if fill not in (None, "linear"):
        raise ValueError(f"fill must be None or 'linear', not {fill!r}")
    dimension = 0 if dim is None else int(dim)
    if dimension < 0 or dim is not None and dimension < 1:
        raise ValueError(f"dim must be a whole number from 1, not {dim!r}")
    series, labels = _core.load(str(path), dimension, fill == "linear")
    y = np.array(labels, dtype=str)
    if len({len(s) for s in series}) == 1:
        return np.vstack(series), y
    return series, y
