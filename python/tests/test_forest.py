"""ShapeletForestClassifier against kestrane-forest and kestrane-classify:
the same forest file and out-of-bag estimate, the same forest on any number
of threads and on a Dask cluster, its votes, its errors."""
import pickle
import re
import signal
import threading
import warnings

import joblib
import numpy as np
import pytest
from conftest import program, read_vote_shares, run, write_series
from test_errors import assert_speaks_python
from sklearn.exceptions import NotFittedError

import kestrane
from kestrane import _core

SEED = 7

PROGRAM_CASES = [
    # (what, kestrane-forest's options and Max_Length, Min_Length; the
    # estimator's parameters; KESTRANE_SEED for the estimator)
    ("defaults", [], "40", "5", {}, None),
    (
        "every option",
        ["--trees", "9", "--step", "3", "--rounds", "4", "--top-k", "6", "--differences", "0.3"],
        "33", "7",
        dict(n_estimators=9, length_step=3, rounds=4, top_k=6, differences=0.3),
        None,
    ),
    ("seed from KESTRANE_SEED", ["--trees", "5"], "40", "5", dict(n_estimators=5), str(SEED)),
]


@pytest.mark.parametrize(
    "what, options, max_len, min_len, params, env_seed", PROGRAM_CASES,
    ids=[c[0] for c in PROGRAM_CASES],
)
def test_export_text_is_the_programs_forest_file(
    cbf, tmp_path, monkeypatch, what, options, max_len, min_len, params, env_seed
):
    """The searched forest file of kestrane-forest on the same series and
    seed, but for its first line (which names the estimator and X);
    oob_score_ is the accuracy the program prints, over the series some tree
    did not draw."""
    folder, X, y, _, _ = cbf
    done = run(
        [program("kestrane-forest"), "--search", "searched"] + options
        + [str(folder / "train.txt"), "3", "24", max_len, min_len, "forest.txt"],
        tmp_path, seed=SEED,
    )
    expected = (tmp_path / "forest.txt").read_text()
    if env_seed is None:
        params = dict(params, random_state=SEED)
    else:
        monkeypatch.setenv("KESTRANE_SEED", env_seed)
    model = kestrane.ShapeletForestClassifier(
        max_shapelet_length=int(max_len), min_shapelet_length=int(min_len), n_jobs=-1,
        search="searched", **params
    ).fit(X, y)
    text = model.export_text()
    first, rest = text.split("\n", 1)
    assert rest == expected.split("\n", 1)[1]
    assert model.seed_ == SEED
    defaults = "--trees 50 --step 5 --rounds 5 --top-k 5 --differences 0.5"
    given = dict(zip(defaults.split()[::2], defaults.split()[1::2]))
    given.update(zip(options[::2], options[1::2]))
    assert first == (
        f";Kestrane forest version 1  seed: {SEED}  command = kestrane.ShapeletForestClassifier "
        f"X 3 24 {max_len} {min_len} --search searched "
        + " ".join(f"{k} {v}" for k, v in given.items())
    )
    # The trees are not trivial, and both kinds grow.
    assert {t.representation for t in model.trees_} == {"raw", "differences"}
    assert text.count("\nNonL ") >= len(model.trees_)

    correct, counted = map(int, re.search(r"accuracy = \S+ \((\d+)/(\d+)\)", done.stdout).groups())
    assert model.oob_score_ == correct / counted
    # trees_ holds what each tree drew: a tree judges the series it missed,
    # the forest those that some tree missed.
    drawn_by_all = set.intersection(*(set(t.sample.tolist()) for t in model.trees_))
    assert counted == 24 - len(drawn_by_all)
    lines = re.findall(r"(?m)^Tree +\d+ +(\w+) .* out-of-bag \S+ \(\d+/(\d+)\)", done.stdout)
    assert [(t.representation, str(24 - len(set(t.sample)))) for t in model.trees_] == lines
    for t in model.trees_:
        assert len(t.sample) == 24 and list(t.sample) == sorted(t.sample)
        assert (
            f";Tree {t.index}  seed: {t.seed}  representation: {t.representation}  "
            f"offset: {t.offset}\n{t.text}\n" in text
        )


DRAWN_CASES = [
    # (what, kestrane-forest's options and Max_Length, Min_Length; the
    # estimator's parameters; the options of its command line)
    ("defaults", [], "40", "5", {},
     "--trees 200 --candidates 20 --lengths 7,9,11,13 --differences 0.5"),
    (
        # Lengths below Min_Length are raised to it, those above Max_Length cut.
        "every option",
        ["--trees", "9", "--candidates", "5", "--lengths", "3,8,50", "--differences", "0.3"],
        "33", "7",
        dict(n_estimators=9, n_candidates=5, shapelet_lengths=(3, 8, 50), differences=0.3),
        "--trees 9 --candidates 5 --lengths 3,8,50 --differences 0.3",
    ),
    (
        "differences only, search and lengths given",
        ["--search", "drawn", "--trees", "7", "--lengths", "9", "--differences", "1"], "40", "5",
        dict(search="drawn", n_estimators=7, shapelet_lengths=[9], differences=1),
        "--trees 7 --candidates 20 --lengths 9 --differences 1.0",
    ),
    ("raw only", ["--trees", "5", "--differences", "0"], "40", "5",
     dict(n_estimators=5, differences=0),
     "--trees 5 --candidates 20 --lengths 7,9,11,13 --differences 0.0"),
]


@pytest.mark.parametrize(
    "what, options, max_len, min_len, params, command", DRAWN_CASES,
    ids=[c[0] for c in DRAWN_CASES],
)
def test_the_drawn_forest_is_the_programs(
    cbf, tmp_path, what, options, max_len, min_len, params, command
):
    """The default forest, of drawn trees: kestrane-forest's file on the same
    series, seed and options but for its first line, on 1 and on 4 threads;
    trees_ and oob_score_ as the program tells them."""
    folder, X, y, _, _ = cbf
    done = run(
        [program("kestrane-forest")] + options
        + [str(folder / "train.txt"), "3", "24", max_len, min_len, "forest.txt"],
        tmp_path, seed=SEED,
    )
    expected = (tmp_path / "forest.txt").read_text().split("\n", 1)[1]
    texts = []
    for n_jobs in (1, 4):
        model = kestrane.ShapeletForestClassifier(
            max_shapelet_length=int(max_len), min_shapelet_length=int(min_len), n_jobs=n_jobs,
            random_state=SEED, **params
        ).fit(X, y)
        texts.append(model.export_text())
    assert texts[1] == texts[0]
    first, rest = texts[0].split("\n", 1)
    assert rest == expected
    assert first == (
        f";Kestrane forest version 2  seed: {SEED}  command = kestrane.ShapeletForestClassifier "
        f"X 3 24 {max_len} {min_len} --search drawn {command}"
    )
    trees = dict(zip(command.split()[::2], command.split()[1::2]))
    assert len(model.trees_) == int(trees["--trees"])
    correct, counted = map(int, re.search(r"accuracy = \S+ \((\d+)/(\d+)\)", done.stdout).groups())
    assert model.oob_score_ == correct / counted
    lines = re.findall(r"(?m)^Tree +\d+ +drawn +(\d+) nodes +out-of-bag \S+ \(\d+/(\d+)\)",
                       done.stdout)
    assert len(lines) == len(model.trees_)
    for t, (nodes, missed) in zip(model.trees_, lines):
        assert (t.search, t.representation, t.offset) == ("drawn", "raw", 0)
        assert len(t.sample) == 24 and list(t.sample) == sorted(t.sample)
        assert str(24 - len(set(t.sample))) == missed
        assert t.text.startswith(f";Drawn tree  nodes: {nodes}  ")
        assert f";Tree {t.index}  seed: {t.seed}  search: drawn\n{t.text}\n" in rest
    # The trees test their series raw and as first differences, as the share
    # of differences says.
    kinds = set(re.findall(r"(?m)^\d+  split .*  channel 0  (raw|differences)  ", rest))
    share = float(trees["--differences"])
    if 0 < share < 1:
        assert kinds == {"raw", "differences"}
    else:
        assert kinds == {"differences" if share else "raw"}


def forest(cbf, **changes):
    _, X, y, _, _ = cbf
    params = dict(n_estimators=8, max_shapelet_length=40, random_state=SEED)
    return kestrane.ShapeletForestClassifier(**dict(params, **changes)).fit(X, y)


def test_the_same_forest_on_any_number_of_threads(cbf):
    one = forest(cbf, n_jobs=1).export_text()
    assert forest(cbf, n_jobs=4).export_text() == one
    assert forest(cbf, n_jobs=-1).export_text() == one


def test_a_dask_cluster_grows_the_same_forest_from_data_sent_once(
    cbf, dask_client, training_data_pickles
):
    """Two worker processes grow the forest of the threads here, tree by
    tree; the training data are pickled once (scattered), not per tree."""
    on_threads = forest(cbf, n_jobs=4)
    with joblib.parallel_backend("dask"):
        on_cluster = forest(cbf)
    assert len(training_data_pickles) == 1
    assert [t.text for t in on_cluster.trees_] == [t.text for t in on_threads.trees_]
    assert on_cluster.export_text() == on_threads.export_text()
    assert on_cluster.oob_score_ == on_threads.oob_score_


@pytest.mark.parametrize(
    "names, numbers",
    [
        # Text labels are numbered 1, 2, ... by first appearance (CBF's are 1, 2, 3, ...).
        ({1: "cylinder", 2: "bell", 3: "funnel"}, {1: 1, 2: 2, 3: 3}),
        # Sorted classes_ differ from the order of first appearance.
        ({1: "c", 2: "b", 3: "a"}, {1: 1, 2: 2, 3: 3}),
        # Integral labels stand for themselves.
        ({1: "-1", 2: "20", 3: "7"}, {1: -1, 2: 20, 3: 7}),
    ],
)
def test_labels_give_the_forest_of_their_integer_codes(cbf, names, numbers):
    _, X, y, X_test, _ = cbf
    params = dict(n_estimators=6, max_shapelet_length=40, random_state=SEED)
    by_code = kestrane.ShapeletForestClassifier(**params).fit(X, [numbers[v] for v in y])
    by_name = kestrane.ShapeletForestClassifier(**params).fit(X, [names[v] for v in y])
    assert by_name.export_text() == by_code.export_text()
    code_of = {names[v]: numbers[v] for v in names}
    assert [code_of[p] for p in by_name.predict(X_test)] == list(by_code.predict(X_test))
    # Columns follow each estimator's classes_.
    column = {c: k for k, c in enumerate(by_code.classes_)}
    to_code_columns = [column[code_of[c]] for c in by_name.classes_]
    np.testing.assert_array_equal(
        by_name.predict_proba(X_test), by_code.predict_proba(X_test)[:, to_code_columns]
    )


def test_predictions_match_classify(cbf, tmp_path):
    """predict equals kestrane-classify on the exported forest file, and
    predict_proba its vote shares (--votes, to 4 decimals), in the order of
    classes_."""
    _, X, y, X_test, y_test = cbf
    labels = {1: "c", 2: "b", 3: "a"}  # classes_ a, b, c: the reverse of the file's
    model = forest(cbf, n_estimators=7)
    named = kestrane.ShapeletForestClassifier(**model.get_params()).fit(X, [labels[v] for v in y])
    (tmp_path / "forest.txt").write_text(model.export_text())
    write_series(tmp_path / "test.txt", y_test, X_test)
    run([program("kestrane-classify"), "--votes", "votes.txt", "forest.txt", "test.txt", "all",
         "pred.txt"], tmp_path)
    expected = [int(v) for v in (tmp_path / "pred.txt").read_text().split()]
    assert list(model.predict(X_test)) == expected
    assert list(named.predict(X_test)) == [labels[v] for v in expected]
    assert model.score(X_test, y_test) == np.mean(np.array(expected) == y_test)
    assert model.score(X_test, y_test) > 0.6  # chance is 1 in 3

    by_class = {labels[c]: v for c, v in read_vote_shares(tmp_path / "votes.txt").items()}
    proba = named.predict_proba(X_test)
    for k, c in enumerate(named.classes_):
        np.testing.assert_allclose(proba[:, k], by_class[c], atol=5e-5)


@pytest.mark.parametrize("cut", [False, True], ids=["test series", "series of 3 to 62 points"])
def test_drawn_votes_are_classifys(cbf, tmp_path, cut):
    """predict and predict_proba of the default forest (200 drawn trees) are
    kestrane-classify's predictions and --votes shares (to 4 decimals), on
    the test series and on series cut shorter than many a drawn shapelet's
    span (no window of theirs to measure)."""
    _, X, y, X_test, y_test = cbf
    model = kestrane.ShapeletForestClassifier(max_shapelet_length=40, random_state=SEED).fit(X, y)
    series = [s[: 3 + (i * 11) % 60] for i, s in enumerate(X_test)] if cut else X_test
    (tmp_path / "forest.txt").write_text(model.export_text())
    write_series(tmp_path / "test.txt", y_test, series)
    run([program("kestrane-classify"), "--votes", "votes.txt", "forest.txt", "test.txt", "all",
         "pred.txt"], tmp_path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kestrane.KestraneWarning)  # the cut series' lengths
        predicted, proba = model.predict(series), model.predict_proba(series)
    assert list(predicted) == [int(v) for v in (tmp_path / "pred.txt").read_text().split()]
    shares = read_vote_shares(tmp_path / "votes.txt")
    for k, c in enumerate(model.classes_):
        np.testing.assert_allclose(proba[:, k], shares[c], atol=5e-5)
    assert len({tuple(row) for row in proba}) > 3  # the votes differ from series to series


def test_a_pickled_drawn_forest_predicts_the_same(cbf):
    """A fitted forest of drawn trees, pickled and loaded: the same
    parameters, trees, file and votes."""
    _, X, y, X_test, _ = cbf
    model = forest(cbf, n_candidates=8, shapelet_lengths=(5, 12))
    proba = model.predict_proba(X_test)
    copied = pickle.loads(pickle.dumps(model))
    assert copied.get_params() == model.get_params()
    assert copied.export_text() == model.export_text()
    assert [vars(t).keys() for t in copied.trees_] == [vars(t).keys() for t in model.trees_]
    for mine, theirs in zip(copied.trees_, model.trees_):
        assert (mine.index, mine.seed, mine.search, mine.text) == (
            theirs.index, theirs.seed, "drawn", theirs.text
        )
        np.testing.assert_array_equal(mine.sample, theirs.sample)
    np.testing.assert_array_equal(copied.predict_proba(X_test), proba)
    np.testing.assert_array_equal(copied.predict(X_test), model.predict(X_test))


def test_unequal_lengths_and_padding(cbf):
    """A list of series of unequal lengths grows the forest of the same
    series padded with NaN to one width (the padding is no difference), and
    classifies alike."""
    _, X, y, X_test, _ = cbf
    cut = [s[: 100 + (i * 7) % 29] for i, s in enumerate(X)]
    padded = np.full((len(cut), 128), np.nan)
    for i, s in enumerate(cut):
        padded[i, : len(s)] = s
    params = dict(n_estimators=4, max_shapelet_length=40, random_state=SEED)
    by_list = kestrane.ShapeletForestClassifier(**params).fit(cut, y)
    by_padding = kestrane.ShapeletForestClassifier(**params).fit(padded, y)
    assert by_list.export_text() == by_padding.export_text()
    # (The cut series grow another forest than the whole ones.)
    assert by_list.export_text() != forest(cbf, n_estimators=4).export_text()
    test = [s[: 90 + i % 38] for i, s in enumerate(X_test)]
    test_padded = np.full((len(test), 128), np.nan)
    for i, s in enumerate(test):
        test_padded[i, : len(s)] = s
    np.testing.assert_array_equal(by_list.predict(test), by_padding.predict(test_padded))
    np.testing.assert_array_equal(
        by_list.predict_proba(test), by_padding.predict_proba(test_padded)
    )


def test_vote_shares_and_ties(cbf):
    """Rows of predict_proba sum to 1 and their largest share is the class
    predicted; on a tie predict takes the class that comes first in the
    training labels (the forest's lowest class id), where argmax takes the
    first in classes_."""
    _, X, y, X_test, _ = cbf
    labels = np.array(["", "c", "b", "a"])[y]  # c first in y, last in classes_
    model = kestrane.ShapeletForestClassifier(
        n_estimators=2, max_shapelet_length=40, random_state=SEED
    ).fit(X, labels)
    proba = model.predict_proba(X_test)
    predicted = model.predict(X_test)
    np.testing.assert_allclose(proba.sum(axis=1), 1)
    top = proba == proba.max(axis=1, keepdims=True)
    tied = top.sum(axis=1) > 1
    assert tied.any() and (~tied).any()
    argmax = model.classes_[proba.argmax(axis=1)]
    assert list(predicted[~tied]) == list(argmax[~tied])
    first_in_y = ["c", "b", "a"]
    for row, p in zip(top[tied], predicted[tied]):
        assert p == min(model.classes_[row], key=first_in_y.index)
    assert (predicted[tied] != argmax[tied]).any()


def test_no_series_out_of_bag():
    """When every tree drew every series, oob_score_ is NaN, with a warning;
    otherwise the series some tree missed are judged."""
    X = np.sin(np.arange(40.0)).reshape(2, 20) * [[1], [2]]
    seen = set()
    for seed in range(12):
        model = kestrane.ShapeletForestClassifier(n_estimators=1, random_state=seed)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            model.fit(X, ["a", "b"])
        every_series_drawn = set(model.trees_[0].sample) == {0, 1}
        assert [str(w.message) for w in caught] == (
            ["every tree drew every training series: no series is out of bag, oob_score_ is NaN"]
            if every_series_drawn
            else []
        )
        assert np.isnan(model.oob_score_) if every_series_drawn else model.oob_score_ in (0, 1)
        seen.add(every_series_drawn)
    assert seen == {True, False}


rng = np.random.default_rng(0)
X_BAD = rng.normal(size=(12, 30))
Y_BAD = np.arange(12) % 2


def with_values(at, values):
    bad = X_BAD.copy()
    bad[at[0], at[1] : at[1] + len(values)] = values
    return bad


REPRESENTATIONS = (
    "representations must be None, a list or tuple of representation names (raw, differences, "
    "dilationD-phaseP with D from 2 to 1000000 and P from 0 to D - 1) or one string of them "
    "separated by commas"
)

LENGTHS = "shapelet_lengths must be a list or tuple of whole numbers from 2 to 1000000"


FIT_CASES = [
    # (what, X, y, parameters, text in the message)
    ("no trees", X_BAD, Y_BAD, dict(n_estimators=0),
     "n_estimators must be a whole number from 1 to 1000000, not 0"),
    ("too many trees", X_BAD, Y_BAD, dict(n_estimators=1000001),
     "n_estimators must be a whole number from 1 to 1000000, not 1000001"),
    ("fractional trees", X_BAD, Y_BAD, dict(n_estimators=2.5),
     "n_estimators must be a whole number, not 2.5"),
    ("step", X_BAD, Y_BAD, dict(length_step=0),
     "length_step must be a whole number from 1 to 1000000, not 0"),
    ("rounds", X_BAD, Y_BAD, dict(rounds=0), "rounds must be a whole number from 1 to 1000000"),
    ("negative top_k", X_BAD, Y_BAD, dict(top_k=-1),
     "top_k must be a whole number from 1 to 1000000, not -1"),
    ("share above 1", X_BAD, Y_BAD, dict(differences=1.5),
     "differences must be a number from 0 to 1, not 1.5"),
    ("share NaN", X_BAD, Y_BAD, dict(differences=float("nan")),
     "differences must be a number from 0 to 1, not nan"),
    ("share as text", X_BAD, Y_BAD, dict(differences="half"),
     "differences must be a number from 0 to 1, not 'half'"),
    ("Min_Length 0", X_BAD, Y_BAD, dict(min_shapelet_length=0),
     "min_shapelet_length must be a whole number from 1 to 2147483647, not 0"),
    ("max below min", X_BAD, Y_BAD, dict(max_shapelet_length=6, min_shapelet_length=8),
     "max_shapelet_length (6) is below min_shapelet_length (8)"),
    ("inner NaN", with_values((1, 3), [np.nan]), Y_BAD, {},
     "X row 1 has a missing or infinite value (NaN before its last value, inf, or a magnitude "
     "of 1e154 or more)"),
    ("a difference of 1e154", with_values((4, 7), [6e153, -6e153]), Y_BAD, {},
     "X row 4 has two successive values that differ by 1e154 or more: too much for the trees "
     "grown on first differences (differences=0 grows none)"),
    ("one class", X_BAD, np.zeros(12), {}, "only one class"),
    ("too short", X_BAD[:, :4], Y_BAD, {}, "the longest has 4 points"),
    ("no jobs", X_BAD, Y_BAD, dict(n_jobs=0), "n_jobs must be None, a whole number from 1, or -1"),
    ("jobs as text", X_BAD, Y_BAD, dict(n_jobs="all"), "n_jobs must be a whole number, not 'all'"),
    ("negative verbose", X_BAD, Y_BAD, dict(verbose=-2), "verbose must be a whole number from 0"),
    ("all-NaN row", with_values((2, 0), [np.nan] * 30), Y_BAD, {},
     "X row 2 is all NaN (trailing NaN is padding, so no value is left): "
     "a series needs at least one value"),
    ("no representations", X_BAD, Y_BAD, dict(representations=[]), REPRESENTATIONS + ", not []"),
    ("representations as a number", X_BAD, Y_BAD, dict(representations=2),
     REPRESENTATIONS + ", not 2"),
    ("an unknown representation", X_BAD, Y_BAD, dict(representations="raw,log"),
     REPRESENTATIONS + "; 'log' is none of them"),
    ("an empty name", X_BAD, Y_BAD, dict(representations="raw,"),
     REPRESENTATIONS + "; '' is none of them"),
    ("a blank in the list", X_BAD, Y_BAD, dict(representations="raw, differences"),
     REPRESENTATIONS + "; ' differences' is none of them"),
    ("a phase beyond the dilation", X_BAD, Y_BAD, dict(representations=("dilation2-phase2",)),
     REPRESENTATIONS + "; 'dilation2-phase2' is none of them"),
    ("a name that is no text", X_BAD, Y_BAD, dict(representations=["raw", 2]),
     REPRESENTATIONS + "; 2 is none of them"),
    ("differences beside representations", X_BAD, Y_BAD,
     dict(representations="raw", differences=0.3),
     "differences and representations can't both be given: representations names every "
     "tree's representation (differences is 0.3)"),
    ("an unknown search", X_BAD, Y_BAD, dict(search="random"),
     "search must be 'drawn' or 'searched', not 'random'"),
    ("no candidates", X_BAD, Y_BAD, dict(n_candidates=0),
     "n_candidates must be a whole number from 1 to 1000000, not 0"),
    ("no lengths", X_BAD, Y_BAD, dict(shapelet_lengths=()), LENGTHS + ", not ()"),
    ("a length of 1", X_BAD, Y_BAD, dict(shapelet_lengths=(7, 1)), LENGTHS + "; 1 is none"),
    ("lengths as text", X_BAD, Y_BAD, dict(shapelet_lengths="7,9"), LENGTHS + ", not '7,9'"),
    ("a fractional length", X_BAD, Y_BAD, dict(shapelet_lengths=(7.5,)),
     LENGTHS + "; 7.5 is none"),
] + [
    (f"{param} of drawn trees", X_BAD, Y_BAD, {param: value},
     f"{param} sets searched trees; the trees are drawn (search='drawn', the default): give "
     "search='searched' for searched trees")
    for param, value in (("length_step", 3), ("rounds", 4), ("top_k", 6),
                         ("representations", "raw"))
] + [
    (f"{param} of searched trees", X_BAD, Y_BAD, {"search": "searched", param: value},
     f"{param} sets drawn trees; the trees are searched (search='searched'): leave it at its "
     "default, or leave search at 'drawn'")
    for param, value in (("n_candidates", 5), ("shapelet_lengths", (7, 9)))
]


@pytest.mark.parametrize("what, X_, y_, params, text", FIT_CASES, ids=[c[0] for c in FIT_CASES])
def test_bad_input(what, X_, y_, params, text):
    params = dict(dict(n_estimators=3, random_state=1), **params)
    model = kestrane.ShapeletForestClassifier(**params)
    with pytest.raises(ValueError) as info:
        model.fit(X_, y_)
    assert text in str(info.value)
    assert_speaks_python(str(info.value))
    assert not hasattr(model, "classes_")


PREDICT_CASES = [
    ("inner NaN", with_values((3, 10), [np.nan]), ValueError, "X row 3 has a missing"),
    ("1-D", X_BAD[0], ValueError, "shape (30,)"),
    ("channels", np.stack([X_BAD, X_BAD], axis=1), ValueError,
     "X has series of 2 channels; the model was fitted on series of 1"),
    ("all-NaN row", with_values((5, 0), [np.nan] * 30), ValueError, "X row 5 is all NaN"),
]


@pytest.mark.parametrize("what, X_, error, text", PREDICT_CASES, ids=[c[0] for c in PREDICT_CASES])
def test_bad_input_to_predict(what, X_, error, text):
    model = kestrane.ShapeletForestClassifier(n_estimators=3, random_state=1)
    for method in ("predict", "predict_proba", "export_text"):
        with pytest.raises(NotFittedError):
            getattr(model, method)(*([X_BAD] if method.startswith("predict") else []))
    model.fit(X_BAD, Y_BAD)
    score = lambda X_: model.score(X_, np.arange(len(X_)) % 2)  # noqa: E731
    for method in (model.predict, model.predict_proba, score):
        with pytest.raises(error) as info:
            method(X_)
        assert text in str(info.value)


FOUR_KINDS = "raw,differences,dilation2-phase0,dilation2-phase1"


@pytest.mark.parametrize("given", [FOUR_KINDS, FOUR_KINDS.split(","), tuple(FOUR_KINDS.split(","))])
def test_representations_give_the_programs_forest(cbf, tmp_path, given):
    """representations, as a string, a list or a tuple, grows
    kestrane-forest's searched forest of --representations (a version-2 file): the
    trees take the names in turn, the command line holds the option in place
    of --differences, and predict equals kestrane-classify on the file."""
    folder, X, y, X_test, y_test = cbf
    run([program("kestrane-forest"), "--search", "searched", "--trees", "6", "--representations",
         FOUR_KINDS, str(folder / "train.txt"), "3", "24", "40", "5", "forest.txt"], tmp_path,
        seed=SEED)
    expected = (tmp_path / "forest.txt").read_text()
    model = forest(cbf, n_estimators=6, representations=given, search="searched")
    assert model.get_params()["representations"] is given
    text = model.export_text()
    first, rest = text.split("\n", 1)
    assert rest == expected.split("\n", 1)[1]
    assert first == (
        f";Kestrane forest version 2  seed: {SEED}  command = kestrane.ShapeletForestClassifier "
        f"X 3 24 40 5 --search searched --trees 6 --step 5 --rounds 5 --top-k 5 "
        f"--representations {FOUR_KINDS}"
    )
    names = FOUR_KINDS.split(",")
    assert [t.representation for t in model.trees_] == [names[i % 4] for i in range(6)]
    write_series(tmp_path / "test.txt", y_test, X_test)
    run([program("kestrane-classify"), "forest.txt", "test.txt", "all", "pred.txt"], tmp_path)
    predicted = [int(v) for v in (tmp_path / "pred.txt").read_text().split()]
    assert list(model.predict(X_test)) == predicted
    # Without representations the command line keeps --differences, and
    # the file its version 1.
    plain = forest(cbf, n_estimators=2, search="searched").export_text().split("\n", 1)[0]
    assert plain.startswith(";Kestrane forest version 1 ")
    assert plain.endswith("--top-k 5 --differences 0.5")


def test_plans_and_options_keep_their_representations_when_pickled():
    """What a Dask worker gets: the options' list and each plan's
    representation."""
    options = _core.ForestOptions(
        num_class=2, num_instance=4, max_len=9, min_len=5, trees=3, step=5, rounds=5, top_k=5,
        differences=0.5, representations=["dilation3-phase2", "raw"],
    )
    again = pickle.loads(pickle.dumps(options))
    assert again.representations == ["dilation3-phase2", "raw"]
    plans = [_core.plan_tree(1, i, again) for i in range(3)]
    assert [p.representation for p in plans] == ["dilation3-phase2", "raw", "dilation3-phase2"]
    assert pickle.loads(pickle.dumps(plans[2])).representation == "dilation3-phase2"


def test_differences_are_checked_for_differences_trees_only():
    """Searched trees: only a forest with trees on first differences
    checks them."""
    X = with_values((4, 7), [6e153, -6e153])
    with pytest.raises(ValueError) as info:
        kestrane.ShapeletForestClassifier(n_estimators=2, random_state=1, search="searched").fit(
            X, Y_BAD
        )
    assert (info.value.code, info.value.line) == (15, 5)
    # One tree of share 0.5 is raw; a share of 0 has no differences trees.
    for params in (
        dict(n_estimators=1),
        dict(n_estimators=4, differences=0),
        dict(n_estimators=4, representations="raw,dilation2-phase1"),
    ):
        model = kestrane.ShapeletForestClassifier(
            random_state=1, search="searched", **params
        ).fit(X, Y_BAD)
        assert "differences" not in {t.representation for t in model.trees_}


def test_drawn_trees_check_the_differences_unless_none_are_drawn():
    """Any drawn tree may draw from the series' first differences: they are
    checked, unless differences (the chance of drawing from them) is 0."""
    X = with_values((4, 7), [6e153, -6e153])
    with pytest.raises(ValueError) as info:
        kestrane.ShapeletForestClassifier(n_estimators=1, random_state=1).fit(X, Y_BAD)
    assert (info.value.code, info.value.line) == (15, 5)
    model = kestrane.ShapeletForestClassifier(n_estimators=4, differences=0, random_state=1)
    assert "  differences  " not in model.fit(X, Y_BAD).export_text()


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_ctrl_c_stops_a_forest(n_jobs, monkeypatch):
    """Ctrl-C stops trees on this thread and on others between two lengths:
    every tree is given the fit's cancel flag, which the interrupt sets."""
    flags = []
    grow = _core.grow_forest_tree

    def recording(*args):
        flags.append(args[-1])
        return grow(*args)

    monkeypatch.setattr(_core, "grow_forest_tree", recording)
    # Searched lengths far beyond the data: trees of hours.
    endless = kestrane.ShapeletForestClassifier(
        n_estimators=2, max_shapelet_length=2**31 - 1, n_jobs=n_jobs, random_state=1,
        search="searched",
    )
    main = threading.main_thread().ident
    timer = threading.Timer(0.5, signal.pthread_kill, (main, signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            endless.fit(X_BAD, Y_BAD)
    finally:
        timer.cancel()  # a fit done before the interrupt must not interrupt later tests
    timer.join()
    assert not hasattr(endless, "classes_")
    assert flags and all(isinstance(f, _core.Cancel) and f.is_set() for f in flags)
