"""ShapeletTreeClassifier against the programs: the trainer's tree file,
kestrane-classify's predictions, kestrane-show's picture."""
import numpy as np
import pytest
from conftest import TRAINER_PARAMS, program, run, without_run_lines, write_series

import kestrane


def fitted(cbf, **changes):
    _, X, y, _, _ = cbf
    return kestrane.ShapeletTreeClassifier(**dict(TRAINER_PARAMS, **changes)).fit(X, y)


def test_export_text_is_the_trainers_tree_file(cbf, trained):
    model = fitted(cbf)
    text = model.export_text()
    assert without_run_lines(text) == without_run_lines(trained)
    # The tree is not trivial: it has tests below the root.
    assert sum(not node.leaf for node in model.tree_) >= 2
    assert ";command = kestrane.ShapeletTreeClassifier X 3 24 40 5 5 10 10 \n" in text


def test_negative_top_k_is_the_trainers(cbf, tmp_path):
    """A negative top_k (the |top_k| lowest SAX words), which a forest
    refuses, grows the trainer's tree of that top_k."""
    folder = cbf[0]
    run([program("kestrane"), str(folder / "train.txt"), "3", "24", "40", "5", "5", "10", "-3"],
        tmp_path, seed=7)
    model = fitted(cbf, top_k=-3)
    assert without_run_lines(model.export_text()) == without_run_lines(
        (tmp_path / "tree.txt").read_text()
    )
    assert sum(not node.leaf for node in model.tree_) >= 2


def test_kestrane_seed_is_the_seed_of_random_state_none(cbf, trained, monkeypatch):
    monkeypatch.setenv("KESTRANE_SEED", "7")
    model = fitted(cbf, random_state=None)
    assert model.seed_ == 7
    assert without_run_lines(model.export_text()) == without_run_lines(trained)


def test_generator_gives_a_seed_drawn_from_it(cbf):
    drawn = np.random.default_rng(3).integers(0, 2**31 - 1, endpoint=True)
    assert fitted(cbf, random_state=np.random.default_rng(3)).seed_ == drawn


@pytest.mark.parametrize(
    "names, numbers",
    [
        # Text labels are numbered 1, 2, ... by first appearance (CBF's are 1, 2, 3, ...).
        ({1: "cylinder", 2: "bell", 3: "funnel"}, {1: 1, 2: 2, 3: 3}),
        # Sorted classes_ differ from the order of first appearance.
        ({1: "c", 2: "b", 3: "a"}, {1: 1, 2: 2, 3: 3}),
        # Integral labels, as numbers or text, stand for themselves.
        ({1: 10.0, 2: 20.0, 3: 30.0}, {1: 10, 2: 20, 3: 30}),
        ({1: "-1", 2: "2.0", 3: "7"}, {1: -1, 2: 2, 3: 7}),
    ],
)
def test_labels_give_the_tree_of_their_integer_codes(cbf, names, numbers):
    _, X, y, X_test, _ = cbf
    by_code = kestrane.ShapeletTreeClassifier(**TRAINER_PARAMS).fit(X, [numbers[v] for v in y])
    by_name = kestrane.ShapeletTreeClassifier(**TRAINER_PARAMS).fit(X, [names[v] for v in y])
    assert without_run_lines(by_name.export_text()) == without_run_lines(by_code.export_text())
    code_of = {names[v]: numbers[v] for v in names}
    assert list(by_name.class_numbers_) == [code_of[c] for c in by_name.classes_]
    predicted = by_name.predict(X_test)
    assert [code_of[p] for p in predicted] == list(by_code.predict(X_test))
    # Columns follow classes_, whatever order the tree counts its classes in.
    proba = by_name.predict_proba(X_test)
    assert list(by_name.classes_[proba.argmax(axis=1)]) == list(predicted)


def test_predictions_match_classify(cbf, tmp_path):
    """predict equals kestrane-classify on the exported tree file, and
    predict_proba is the training shares of the leaf reached."""
    _, X, y, X_test, y_test = cbf
    model = fitted(cbf)
    (tmp_path / "tree.txt").write_text(model.export_text())
    write_series(tmp_path / "test.txt", y_test, X_test)
    run([program("kestrane-classify"), "tree.txt", "test.txt", "60", "pred.txt"], tmp_path)
    expected = [int(v) for v in (tmp_path / "pred.txt").read_text().split()]
    assert list(model.predict(X_test)) == expected
    assert model.score(X_test, y_test) == np.mean(np.array(expected) == y_test)
    assert model.score(X_test, y_test) > 0.6  # chance is 1 in 3

    leaves = {node.id: node for node in model.tree_ if node.leaf}
    proba = model.predict_proba(X)
    assert proba.shape == (24, 3)
    np.testing.assert_allclose(proba.sum(axis=1), 1)
    shares = {tuple(node.counts / node.counts.sum()) for node in leaves.values()}
    assert {tuple(row) for row in proba} <= shares


def test_tree_nodes(cbf):
    """tree_ holds the grown nodes: each shapelet is the window of its source
    series, counts add up, leaves give their parent's side."""
    _, X, y, _, _ = cbf
    model = fitted(cbf)
    nodes = {node.id: node for node in model.tree_}
    assert nodes[1].counts.tolist() == [8, 8, 8]
    for node in nodes.values():
        if node.leaf:
            parent = nodes[node.id // 2]
            side = parent.near if node.id % 2 == 0 else parent.far
            assert node.counts.tolist() == side.tolist()
            assert node.label == model.classes_[np.argmax(node.counts)]
            continue
        window = X[node.source, node.position : node.position + node.length]
        assert node.values.tolist() == window.tolist()
        assert (node.near + node.far).tolist() == node.counts.tolist()
        assert 0 < node.threshold < 1e20
        assert node.counts[y[node.source] - 1] > 0


def test_to_svg_is_kestrane_shows_picture(cbf, tmp_path):
    folder, X, y, _, _ = cbf
    model = fitted(cbf)
    (tmp_path / "tree.txt").write_text(model.export_text())
    # kestrane-show names the training file as the tree's command line does.
    (tmp_path / "X").write_text((folder / "train.txt").read_text())
    run([program("kestrane-show"), "tree.txt", "X", "24", "tree.svg"], tmp_path)
    expected = (tmp_path / "tree.svg").read_text()
    svg = model.to_svg()
    assert svg == expected
    assert model._repr_svg_() == svg[svg.index("<svg") :]
    assert kestrane.ShapeletTreeClassifier()._repr_svg_() is None


def test_unequal_lengths_and_padding(cbf):
    """A list of series of unequal lengths grows the tree of the same series
    padded with NaN to one width, and classifies alike."""
    _, X, y, X_test, _ = cbf
    cut = [s[: 100 + (i * 7) % 29] for i, s in enumerate(X)]
    padded = np.full((len(cut), 128), np.nan)
    for i, s in enumerate(cut):
        padded[i, : len(s)] = s
    by_list = kestrane.ShapeletTreeClassifier(**TRAINER_PARAMS).fit(cut, y)
    by_padding = kestrane.ShapeletTreeClassifier(**TRAINER_PARAMS).fit(padded, y)
    assert without_run_lines(by_list.export_text()) == without_run_lines(by_padding.export_text())
    assert by_list.n_features_in_ == 128
    test = [s[: 90 + i % 38] for i, s in enumerate(X_test)]
    assert list(by_list.predict(test)) == list(by_padding.predict(test))
    # The picture is drawn from the series without their padding.
    assert by_list.to_svg() == by_padding.to_svg()


def test_a_root_that_finds_no_test():
    """Identical series: no split point, one leaf. predict gives the first
    training label, as kestrane-classify does; predict_proba the training
    shares."""
    X = np.tile(np.sin(np.arange(12.0)), (6, 1))
    y = ["b", "a", "a", "b", "a", "a"]
    with pytest.warns(UserWarning, match="single leaf"):
        model = kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)
    assert model.tree_ == [] and "TreeSize: 0" in model.export_text()
    assert list(model.predict(X[:2])) == ["b", "b"]
    np.testing.assert_allclose(model.predict_proba(X[:2]), [[2 / 3, 1 / 3]] * 2)
