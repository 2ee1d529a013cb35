"""The estimators in notebooks: a fitted tree shows as its picture and a
fitted forest as its summary, in a notebook executed by nbconvert and
exported to HTML (on a kernel of this interpreter, which sees the installed
package), ahead of scikit-learn's box; the unfitted estimator keeps the box;
nothing the package outputs carries an XML declaration into a page."""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest
from sklearn import config_context

import kestrane
from kestrane import _display

SVG = "{http://www.w3.org/2000/svg}"


def three_classes():
    """30 walks of three text classes, "dog" with a step the others lack."""
    rng = np.random.default_rng(0)
    X = rng.standard_normal((30, 40)).cumsum(axis=1)
    y = np.array(["cat", "dog", "emu"])[np.arange(30) % 3]
    X[y == "dog", 10:20] += 5
    return X, y


@pytest.fixture(scope="module")
def fitted():
    X, y = three_classes()
    tree = kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)
    forest = kestrane.ShapeletForestClassifier(
        n_estimators=4, random_state=1, search="searched"
    ).fit(X, y)
    return tree, forest


def test_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", kestrane.__version__)


@pytest.mark.parametrize("display", ["diagram", "text"])
def test_fitted_models_show_as_html_and_unfitted_ones_as_scikit_learns_box(fitted, display):
    tree, forest = fitted
    with config_context(display=display):
        for unfitted in (kestrane.ShapeletTreeClassifier(), kestrane.ShapeletForestClassifier()):
            bundle = unfitted._repr_mimebundle_()
            assert ("text/html" in bundle) == (display == "diagram")
            if display == "diagram":
                assert "sk-" in bundle["text/html"]  # scikit-learn's own box
                assert "sk-" in unfitted._repr_html_()
        for model in (tree, forest):
            bundle = model._repr_mimebundle_()
            assert list(bundle) == ["text/html", "text/plain"]
            assert bundle["text/html"] == model._repr_html_()
            assert "<?xml" not in bundle["text/html"]
    picture = tree._repr_mimebundle_()["text/html"]
    assert picture.startswith('<div class="kestrane-picture"')
    # The classes by their names, and the picture as XML of its own.
    svg = ElementTree.fromstring(picture[picture.index("<svg") : picture.rindex("</div>")])
    legend = [g for g in svg.iter(SVG + "g") if g.get("class") == "legend"][0]
    assert ["".join(t.itertext()) for t in legend.iter(SVG + "text")] == [
        "label cat",
        "label dog",
        "label emu",
    ]
    summary = forest._repr_mimebundle_()["text/html"]
    assert "ShapeletForestClassifier</b>: 4 trees" in summary
    assert f"out-of-bag accuracy {forest.oob_score_:.3f}" in summary
    assert "<th>length</th><th>position</th>" in summary


def test_a_drawn_forest_shows_its_drawn_tests():
    X, y = three_classes()
    forest = kestrane.ShapeletForestClassifier(n_estimators=6, random_state=1).fit(X, y)
    summary = forest._repr_mimebundle_()["text/html"]
    assert "ShapeletForestClassifier</b>: 6 trees (6 drawn)" in summary
    # Each row a test the trees use: drawn, on the series or their
    # differences, its points and their spacing.
    rows = re.findall(r"<tr><td>(drawn, (?:raw|differences))</td><td>([^<]*)</td>", summary)
    assert rows
    tests = [
        (f"drawn, {of}", str(points) if d == 1 else f"{points}, {d} apart")
        for t in forest.trees_
        for of, _, _, points, d, _ in kestrane._core.drawn_tests(t.text)
    ]
    assert set(rows) <= set(tests)


def test_links_lead_within_their_own_picture(fitted):
    tree, _ = fitted
    X, y = three_classes()
    other = kestrane.ShapeletTreeClassifier(random_state=1).fit(X[:24], y[:24])
    pages = [_display.picture_html(m.to_svg()) for m in (tree, other)]
    prefixes = []
    for page in pages:
        ids = set(re.findall(r'\bid="([^"]+)"', page))
        links = re.findall(r'\bhref="#([^"]+)"', page)
        assert links and set(links) <= ids
        assert "tree-node-1" not in ids  # scoped
        prefixes.append(next(iter(ids)).split("-")[0])
    assert prefixes[0] != prefixes[1]


def nbconvert_or_skip():
    """The way to run nbconvert with a kernel of this interpreter, else skip."""
    try:
        import ipykernel  # noqa: F401
        import nbconvert  # noqa: F401
        import nbformat  # noqa: F401
    except ImportError as e:
        pytest.skip(
            f"Jupyter is absent ({e.name}): apt-get install jupyter-nbconvert python3-ipykernel"
        )


def test_nbconvert_html_shows_the_tree_and_the_forest(tmp_path):
    nbconvert_or_skip()
    import nbformat

    # A kernel of this interpreter (the package's environment), as the
    # notes on Jupyter tell users to register one.
    kernel = tmp_path / "kernels" / "kestrane-test"
    kernel.mkdir(parents=True)
    (kernel / "kernel.json").write_text(
        json.dumps(
            {
                "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
                "display_name": "kestrane test",
                "language": "python",
            }
        )
    )
    cells = [
        "import numpy as np, kestrane\n"
        "rng = np.random.default_rng(0)\n"
        "X = rng.standard_normal((30, 40)).cumsum(axis=1)\n"
        "y = np.array(['cat', 'dog', 'emu'])[np.arange(30) % 3]\n"
        "X[y == 'dog', 10:20] += 5",
        "kestrane.ShapeletTreeClassifier(random_state=1)",
        "kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)",
        "kestrane.ShapeletForestClassifier(n_estimators=4, random_state=1, search='searched')"
        ".fit(X, y)",
        "import sklearn\nsklearn.set_config(display='text')\n"
        "kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)",
    ]
    book = nbformat.v4.new_notebook(cells=[nbformat.v4.new_code_cell(c) for c in cells])
    book.metadata["kernelspec"] = {"name": "kestrane-test", "display_name": "kestrane test"}
    nbformat.write(book, tmp_path / "book.ipynb")
    env = dict(os.environ, JUPYTER_PATH=str(tmp_path), JUPYTER_DATA_DIR=str(tmp_path / "data"))
    env.pop("KESTRANE_SEED", None)
    done = subprocess.run(
        [sys.executable, "-m", "nbconvert", "--to", "html", "--execute", "book.ipynb"],
        cwd=tmp_path,
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert done.returncode == 0, done.stderr
    page = (tmp_path / "book.html").read_text()
    assert "<?xml" not in page
    # Each cell's output in its order: the unfitted box, the tree's picture,
    # the forest's summary, and the picture again under display="text".
    outputs = re.split(r'<div class="jp-Cell-outputWrapper"|<div class="output_wrapper"', page)[1:]
    assert len(outputs) == 4, len(outputs)
    assert "sk-" in outputs[0] and "kestrane-picture" not in outputs[0]
    for at in (1, 3):
        assert '<div class="kestrane-picture"' in outputs[at]
        assert "sk-container" not in outputs[at]
        assert re.search(r'id="k[0-9a-f]{8}-tree-node-1"', outputs[at])
        assert re.search(r'href="#k[0-9a-f]{8}-panel-1"', outputs[at])
        assert "label dog" in outputs[at]
    assert "ShapeletForestClassifier</b>: 4 trees" in outputs[2]
