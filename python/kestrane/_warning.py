"""The package's warning: input that is accepted and answered as before, but
that is likely not what the caller meant, said once per call with counts."""
import warnings


class KestraneWarning(UserWarning):
    """Input that an estimator takes and answers as before, but that its
    answers may not suit: a series shorter than a shapelet it meets, a length
    the training series do not span, labels no class of the fit, a tree of a
    single leaf, no series out of bag."""


def warn(message, stacklevel=3):
    """Warns with message as a KestraneWarning; stacklevel 3 points at the
    caller of the estimator's method that calls this."""
    warnings.warn(message, KestraneWarning, stacklevel=stacklevel)
