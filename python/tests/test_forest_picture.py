"""The forest's pictures from Python: to_svg() and to_svg(tree=i) are
kestrane-show's files for the same forest file and series, the classes are
named by their labels, and a tree the forest does not hold is refused."""
import xml.etree.ElementTree as ET

import numpy as np
import pytest
from sklearn.exceptions import NotFittedError

import kestrane
from conftest import program, run, write_series

SVG = "{http://www.w3.org/2000/svg}"


@pytest.fixture(scope="module")
def fitted(cbf):
    _, X, y, _, _ = cbf
    forest = kestrane.ShapeletForestClassifier(
        n_estimators=4, max_shapelet_length=40, min_shapelet_length=5, random_state=3,
        search="searched",
    ).fit(X, y)
    return forest, X, y


def texts(svg):
    return ["".join(t.itertext()) for t in ET.fromstring(svg.encode()).iter(SVG + "text")]


def shown(forest, X, y, tmp_path, trees):
    """kestrane-show's summary of forest over X, y and its pictures of the
    trees trees, by tree."""
    (tmp_path / "forest.txt").write_text(forest.export_text())
    # kestrane-show names the training file as the forest's command line does.
    write_series(tmp_path / "X", y, X)
    run([program("kestrane-show"), "forest.txt", "X"], tmp_path)
    for i in trees:
        run([program("kestrane-show"), "--tree", str(i), "forest.txt", "X"], tmp_path)
    pictures = {i: (tmp_path / f"forest-tree-{i}.svg").read_text() for i in trees}
    return (tmp_path / "forest.svg").read_text(), pictures


def test_the_pictures_are_kestrane_shows(fitted, tmp_path):
    forest, X, y = fitted
    representations = [t.representation for t in forest.trees_]
    trees = (representations.index("raw"), representations.index("differences"))
    summary, pictures = shown(forest, X, y, tmp_path, trees)
    assert forest.to_svg() == summary
    figures = texts(summary)
    assert "4 trees: 2 raw, 2 differences · 3 classes: 1, 2, 3 · seed 3" in figures
    assert any(t.startswith(f"out-of-bag accuracy {forest.oob_score_:.4f} (") for t in figures)
    for i in trees:
        assert forest.to_svg(tree=i) == pictures[i]
        assert forest.to_svg(tree=np.int64(i)) == forest.to_svg(tree=i)


def test_classes_are_named_by_their_labels(fitted):
    _, X, y = fitted
    names = np.array(["cylinder", "bell", "funnel"])[y - 1]
    forest = kestrane.ShapeletForestClassifier(
        n_estimators=2, max_shapelet_length=40, min_shapelet_length=5, random_state=3,
        search="searched",
    ).fit(X, names)
    figures = next(t for t in texts(forest.to_svg()) if "classes:" in t)
    classes = figures.split("classes: ")[1].split(" · ")[0].split(", ")
    assert sorted(classes) == ["bell", "cylinder", "funnel"]
    legend = [t for t in texts(forest.to_svg(tree=1)) if t.startswith("label ")]
    assert set(legend) <= {"label bell", "label cylinder", "label funnel"} and legend


@pytest.mark.parametrize("tree", [4, -1, 1.5, True, "1"])
def test_a_tree_it_does_not_hold_is_refused(fitted, tree):
    forest, _, _ = fitted
    with pytest.raises(ValueError, match=r"^tree must be .* 0 to 3, not "):
        forest.to_svg(tree=tree)


def test_an_unfitted_forest_has_no_picture():
    with pytest.raises(NotFittedError):
        kestrane.ShapeletForestClassifier().to_svg()


@pytest.fixture(scope="module")
def drawn(cbf):
    _, X, y, _, _ = cbf
    forest = kestrane.ShapeletForestClassifier(n_estimators=6, random_state=3).fit(X, y)
    assert {t.search for t in forest.trees_} == {"drawn"}
    return forest, X, y


def test_a_drawn_forests_pictures_are_kestrane_shows(drawn, tmp_path):
    forest, X, y = drawn
    summary, pictures = shown(forest, X, y, tmp_path, (0, 5))
    assert forest.to_svg() == summary
    figures = texts(summary)
    assert any(t.startswith("6 trees: 6 drawn (") for t in figures)
    assert any(t.startswith(f"out-of-bag accuracy {forest.oob_score_:.4f} (") for t in figures)
    for i, picture in pictures.items():
        assert forest.to_svg(tree=i) == picture
        assert texts(picture)[0].startswith("a drawn tree of ")


def test_a_drawn_trees_classes_are_named_by_their_labels(drawn):
    _, X, y = drawn
    names = np.array(["cylinder", "bell", "funnel"])[y - 1]
    forest = kestrane.ShapeletForestClassifier(n_estimators=2, random_state=3).fit(X, names)
    for tree in (0, 1):
        legend = [t for t in texts(forest.to_svg(tree=tree)) if t.startswith("label ")]
        assert set(legend) <= {"label bell", "label cylinder", "label funnel"} and legend
