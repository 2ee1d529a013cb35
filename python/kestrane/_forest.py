"""ShapeletForestClassifier: the forest of kestrane-forest, its trees grown
one joblib task each by the program's own code."""
import math
import numbers
from dataclasses import dataclass, field

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.validation import check_is_fitted

from . import _core, _dispatch, _display, _input
from ._checks import xfail_checks
from ._fitted import DATA_NAME, FittedModelMixin
from ._warning import warn

# The forest's parameters beside kestrane-forest's options, in the order its
# command line gives them.
OPTIONS = (
    ("n_estimators", "--trees"),
    ("length_step", "--step"),
    ("rounds", "--rounds"),
    ("top_k", "--top-k"),
    ("differences", "--differences"),
)


@dataclass(eq=False)
class ForestTree:
    """A tree of a fitted forest, as the forest file holds it.

    ``representation`` is "raw" (the tree sees the series), "differences"
    (their first differences, x[t + 1] - x[t]) or "dilationD-phaseP" (every
    D-th point from the P-th, x[P + D j]); ``offset`` is added to
    ``min_shapelet_length`` for the tree's lengths; ``sample`` holds the
    training series it drew, indices into X in ascending order (repeats
    included); ``text`` is its tree file as the forest file holds it;
    ``search`` is "drawn" (a drawn tree: raw, offset 0, its tests on raw or
    differences each) or "searched"."""

    index: int
    seed: int
    representation: str
    offset: int
    sample: np.ndarray = field(repr=False)
    text: str = field(repr=False)
    search: str = "searched"


def grow_tree(data, task, fit_id):
    """One joblib task: the tree of a plan grown on the training data (a
    _dispatch.TrainingData); the grown tree's text and its out-of-bag votes."""
    options, plan = task
    return _core.grow_forest_tree(
        data.series(), data.labels.tolist(), options, plan, _dispatch.cancel_of(fit_id)
    )


class ShapeletForestClassifier(FittedModelMixin, ClassifierMixin, BaseEstimator):
    """The forest of kestrane-forest: shapelet trees on bootstrap resamples
    and their majority vote. By default the trees are drawn: each node's test
    is the best of ``n_candidates`` dilated shapelets drawn from the node's
    own series (raw or first differences); ``search="searched"`` grows the
    trainer's searched trees instead, some on the series' first differences.

    Parameters (kestrane-forest's options and arguments in brackets):

    n_estimators : int or None, default None (--trees)
        Trees in the forest, 1 to 1,000,000; None is 200 drawn trees or 50
        searched ones.
    max_shapelet_length : int or None, default None (Max_Length)
        Longest subsequence length searched (one less on differences,
        about D times less at dilation D); None is the longest series.
    min_shapelet_length : int, default 5 (Min_Length)
        Shortest length searched, before each tree's offset.
    length_step : int, default 5 (--step)
        Searched trees: each tree searches min_shapelet_length + o, + o + step, ... with its
        own offset o from 0 to step - 1.
    rounds : int, default 5 (--rounds)
        Searched trees: masking rounds per length.
    top_k : int, default 5 (--top-k)
        Searched trees: best-scored words measured exactly per length.
    differences : float, default 0.5 (--differences)
        Drawn trees: the chance that a shapelet is drawn from the first
        differences. Searched trees: the share of the trees grown on first
        differences, 0 to 1; not used with ``representations``.
    n_jobs : int or None, default None
        Trees grown side by side, one joblib task each, on threads of this
        process; None is 1 unless a joblib backend context says otherwise
        (``joblib.parallel_backend("dask")`` grows them on a Dask cluster),
        -1 every CPU. The forest does not depend on it.
    random_state : None, int or numpy generator (KESTRANE_SEED)
        The forest's seed: None takes KESTRANE_SEED where it is set, else a
        seed drawn from the operating system's entropy (``seed_`` records
        it); a generator gives a seed drawn from it.
    verbose : int, default 0
        0 is silent; 1 or more writes a line as each tree is done (its count,
        the time so far and an estimate of what is left) and one with the
        totals, on standard error.
    channel_share : float, default 1.0 (--channels)
        For series of several channels, the share of them each tree
        searches (drawn per tree, at least one); 1 searches every channel.
    representations : None, list or tuple of str, or str, default None (--representations)
        Tree i is grown on the i-th name, cyclically: "raw", "differences"
        or "dilationD-phaseP" (x[P + D j]: D from 2 to 1,000,000, P from 0
        to D - 1), in a list or tuple or in one string separated by commas
        (``"raw,differences,dilation2-phase0,dilation2-phase1"``). None
        grows the share ``differences`` of the trees on first differences,
        the others raw; with names, ``differences`` stays at 0.5. Searched
        trees only.
    search : "drawn" or "searched", default "drawn" (--search)
        How the trees find their tests: drawn dilated shapelets, or the
        trainer's search (the forest before drawn trees).
    n_candidates : int, default 20 (--candidates)
        Drawn trees: shapelets drawn at each node, 1 to 1,000,000.
    shapelet_lengths : tuple of int, default (7, 9, 11, 13) (--lengths)
        Drawn trees: a shapelet's points, one of them drawn for each (each
        from 2 to 1,000,000), raised to ``min_shapelet_length`` and cut to
        ``max_shapelet_length`` and the series' length; its dilation is
        drawn so that it spans up to the series' length.

    Attributes: ``classes_``, ``class_numbers_`` (the integer each class is
    in the forest file), ``seed_``, ``oob_score_`` (the out-of-bag accuracy;
    NaN when every tree drew every series), ``trees_`` (a ``ForestTree`` per
    tree), ``n_features_in_`` (points of the longest training series).
    """

    def __init__(
        self,
        n_estimators=None,
        max_shapelet_length=None,
        min_shapelet_length=5,
        length_step=5,
        rounds=5,
        top_k=5,
        differences=0.5,
        n_jobs=None,
        random_state=None,
        verbose=0,
        channel_share=1.0,
        representations=None,
        search="drawn",
        n_candidates=20,
        shapelet_lengths=(7, 9, 11, 13),
    ):
        self.n_estimators = n_estimators
        self.max_shapelet_length = max_shapelet_length
        self.min_shapelet_length = min_shapelet_length
        self.length_step = length_step
        self.rounds = rounds
        self.top_k = top_k
        self.differences = differences
        self.channel_share = channel_share
        self.representations = representations
        self.search = search
        self.n_candidates = n_candidates
        self.shapelet_lengths = shapelet_lengths
        self.n_jobs = n_jobs
        self.random_state = random_state
        self.verbose = verbose

    def _read(self, text):
        return _core.Forest.read(text)

    def _fitted_html(self):
        return _display.forest_html(self)

    def fit(self, X, y):
        series, longest = _input.as_series(X)
        classes, codes, numbers_ = _input.as_labels(y, len(series))
        min_len, max_len = _input.length_range(
            self.min_shapelet_length, self.max_shapelet_length, longest
        )
        search = search_of(self.search)
        n_estimators = self.n_estimators
        if n_estimators is None:
            n_estimators = 200 if search == "drawn" else 50
        given = {
            param: _input.option(param, n_estimators if param == "n_estimators" else value)
            for param, value in ((p, getattr(self, p)) for p, _ in OPTIONS[:-1])
        }
        given["n_candidates"] = _input.option("n_candidates", self.n_candidates)
        shapelet_lengths = lengths_of(self.shapelet_lengths)
        given["differences"] = _input.share("differences", self.differences)
        channel_share = _input.share("channel_share", self.channel_share)
        if channel_share == 0:
            raise ValueError("channel_share must be a number above 0 and at most 1, not 0")
        representations = representation_names(self.representations)
        if representations is not None and given["differences"] != 0.5:
            raise ValueError(
                "differences and representations can't both be given: representations names "
                f"every tree's representation (differences is {given['differences']!r})"
            )
        check_search(search, given, representations, shapelet_lengths)
        n_jobs = _input.jobs(self.n_jobs)
        verbose = _input.verbosity(self.verbose)
        seed = _input.seed_of(self.random_state)
        lengths = _input.lengths_of(series)
        _input.check_searched(lengths, min_len, max_len, self.max_shapelet_length is not None)
        options = _core.ForestOptions(
            num_class=len(classes),
            num_instance=len(series),
            max_len=max_len,
            min_len=min_len,
            trees=given["n_estimators"],
            step=given["length_step"],
            rounds=given["rounds"],
            top_k=given["top_k"],
            differences=given["differences"],
            channels=_input.channel_count(series),
            channel_share=channel_share,
            representations=representations or [],
            search=search,
            candidates=given["n_candidates"],
            lengths=shapelet_lengths,
        )
        # As kestrane-forest: every tree planned from the seed and its index,
        # grown in a task of its own, the forest assembled in index order.
        plans = [_core.plan_tree(seed, i, options) for i in range(options.trees)]
        labels = numbers_[codes]
        data = _dispatch.TrainingData(
            [s if isinstance(s, list) else s[:n] for s, n in zip(series, lengths)], labels
        )
        if any(plan.representation == "differences" for plan in plans) or (
            search == "drawn" and given["differences"] > 0
        ):
            _core.check_differences(data.series())
        n_jobs = _dispatch.jobs_within_budget(data, options, n_jobs)
        progress = _dispatch.TreesDone(len(plans)) if verbose else None
        grown = _dispatch.grow_in_parallel(
            grow_tree, data, [(options, plan) for plan in plans], n_jobs, progress
        )
        command = command_line(type(self).__name__, options, given)
        forest = _core.Forest(_core.classes_of(labels.tolist()), command, seed)
        for plan, (text, _) in zip(plans, grown):
            forest.add(_core.make_forest_tree(plan, text))
        correct, counted = _core.forest_out_of_bag([votes for _, votes in grown], labels.tolist())

        self._set_text(forest.text(), classes, numbers_, forest.classes, lengths)
        # What the pictures route: the training series without padding and
        # their labels as the forest file numbers them.
        self._series = [
            [np.array(c) for c in s] if isinstance(s, list) else np.array(s)
            for s in data.series()
        ]
        self._labels = labels.tolist()
        self.seed_ = seed
        self.n_features_in_ = longest
        self.n_channels_ = _input.channel_count(series)
        self.trees_ = [
            ForestTree(t.index, t.seed, t.representation, t.offset, plan.sample, t.text, t.search)
            for plan, t in zip(plans, forest.trees)
        ]
        self.oob_score_ = correct / counted if counted else math.nan
        if verbose:
            _dispatch.say(
                f"forest of {_dispatch.counted(len(plans), 'tree')} · {progress.elapsed():.1f} s "
                f"· out-of-bag accuracy {self.oob_score_:.3f} ({correct}/{counted})"
            )
        if not counted:
            warn(
                "every tree drew every training series: no series is out of bag, "
                "oob_score_ is NaN"
            )
        return self

    def predict_proba(self, X):
        """The shares of the trees' votes for each class (each tree votes on
        the series in its own representation), in the order of ``classes_``."""
        return self._applied("vote_shares", self._test_series(X))[:, self._id_of_column]

    def to_svg(self, tree=None):
        """kestrane-show's picture of the forest over its training series, its
        classes named as in ``classes_``: the summary (the trees, the
        out-of-bag accuracy, the shapelet lengths and positions used most, the
        tests that decide the most series), or with ``tree=i`` tree i over
        the series it drew, as ``kestrane-show --tree i`` draws them."""
        check_is_fitted(self)
        if "_series" not in self.__dict__:
            raise ValueError("this forest was fitted by a version that kept no training series")
        count = len(self.trees_)
        if tree is not None:
            if isinstance(tree, bool) or not isinstance(tree, numbers.Integral):
                raise ValueError(f"tree must be a whole number from 0 to {count - 1}, not {tree!r}")
            if not 0 <= tree < count:
                raise ValueError(
                    f"tree must be a tree of the forest, 0 to {count - 1}, not {tree}"
                )
        model = self._read_back()
        by_number = dict(zip(self.class_numbers_.tolist(), self.classes_.tolist()))
        names = [str(by_number.get(label, label)) for label in model.classes]
        svg, _ = model.picture(
            self._series, self._labels, DATA_NAME, names, -1 if tree is None else int(tree)
        )
        return svg

    def _more_tags(self):
        return {"_xfail_checks": xfail_checks("forest"), "requires_y": True}


DRAWN_LENGTHS = (7, 9, 11, 13)


def search_of(value):
    """The search parameter: "drawn" or "searched"."""
    if not isinstance(value, str) or value not in ("drawn", "searched"):
        raise ValueError(f"search must be 'drawn' or 'searched', not {value!r}")
    return value


def lengths_of(value):
    """The shapelet_lengths parameter as a list of whole numbers from 2."""
    what = (
        "shapelet_lengths must be a list or tuple of whole numbers from 2 to "
        f"{_core.MAX_OPTION}"
    )
    if isinstance(value, (str, bytes)) or not isinstance(value, (list, tuple, np.ndarray)):
        raise ValueError(f"{what}, not {value!r}")
    if len(value) == 0:
        raise ValueError(f"{what}, not {value!r}")
    out = []
    for v in value:
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Integral):
            raise ValueError(f"{what}; {v!r} is none")
        if not 2 <= v <= _core.MAX_OPTION:
            raise ValueError(f"{what}; {v!r} is none")
        out.append(int(v))
    return out


def check_search(search, given, representations, shapelet_lengths):
    """The parameters of the other search must keep their defaults: they
    would not be used (kestrane-forest refuses them)."""
    if search == "drawn":
        changed = [p for p in ("length_step", "rounds", "top_k") if given[p] != 5]
        if representations is not None:
            changed.append("representations")
        if changed:
            raise ValueError(
                f"{changed[0]} sets searched trees; the trees are drawn (search='drawn', the "
                "default): give search='searched' for searched trees"
            )
    else:
        changed = []
        if given["n_candidates"] != 20:
            changed.append("n_candidates")
        if tuple(shapelet_lengths) != DRAWN_LENGTHS:
            changed.append("shapelet_lengths")
        if changed:
            raise ValueError(
                f"{changed[0]} sets drawn trees; the trees are searched (search='searched'): "
                "leave it at its default, or leave search at 'drawn'"
            )


def representation_names(value):
    """The names of the representations parameter as a list (None: not
    given); ValueError for anything else."""
    if value is None:
        return None
    what = (
        "representations must be None, a list or tuple of representation names (raw, "
        f"differences, dilationD-phaseP with D from 2 to {_core.MAX_DILATION} and P from 0 to "
        "D - 1) or one string of them separated by commas"
    )
    if isinstance(value, str):
        names = value.split(",")
    elif isinstance(value, (list, tuple)):
        names = list(value)
    else:
        raise ValueError(f"{what}, not {value!r}")
    if not names:
        raise ValueError(f"{what}, not {value!r}")
    for name in names:
        if not isinstance(name, str) or not _core.is_representation(name):
            raise ValueError(f"{what}; {name!r} is none of them")
    return names


def command_line(estimator, options, given):
    """The forest file's command line: kestrane-forest's arguments, with the
    estimator in place of the program and X for the training file, and every
    option (--representations in place of --differences when it is given)."""
    words = [f"kestrane.{estimator}", DATA_NAME] + [
        str(v) for v in (options.num_class, options.num_instance, options.max_len, options.min_len)
    ]
    words += ["--search", options.search]
    for param, option in OPTIONS:
        if options.search == "drawn" and option in ("--step", "--rounds", "--top-k"):
            continue
        if param == "differences" and options.search == "drawn":
            words += ["--candidates", str(given["n_candidates"])]
            words += ["--lengths", ",".join(str(v) for v in options.lengths)]
        if param == "differences" and options.representations:
            words += ["--representations", ",".join(options.representations)]
        else:
            words += [option, str(given[param])]  # a float as its shortest text
    if options.channel_share != 1:
        words += ["--channels", str(options.channel_share)]
    return " ".join(words)
