"""explain(X) against kestrane-classify --explain on the exported model file,
its classes as the estimator names them, a forest's votes against its vote
shares, and to_svg(X=x) marking the way of one series."""
import re
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from conftest import TRAINER_PARAMS, program, run, write_series

# The searched forest: its trees are the trainer's, numbered as a tree's nodes.
FOREST_PARAMS = dict(max_shapelet_length=40, min_shapelet_length=5, random_state=7,
                     search="searched")


def fitted(make, X, y):
    params = TRAINER_PARAMS if "Tree" in getattr(make, "__name__", "") else FOREST_PARAMS
    return make(**params).fit(X, y)


def file_rows(path):
    heading, *rows = [line.split("\t") for line in path.read_text().splitlines()]
    return heading, rows


def as_row(series, record, heading):
    """A record in the file's columns: numbers as numbers, None as the
    file's "-" (a start: "none")."""
    row = []
    for column in heading:
        value = series if column == "series" else record.get(column)
        if column == "start" and value is None and record.get("node") is not None and (
            record.get("distance") is not None
        ):
            value = "none"
        row.append("-" if value is None else value)
    return row


def parsed(row, heading):
    out = []
    for column, text in zip(heading, row):
        if column in ("distance", "threshold") and text != "-":
            out.append(float(text))
        elif column in ("series", "node", "tree", "leaf", "start") and text not in ("-", "none"):
            out.append(int(text))
        else:
            out.append(text)
    return out


def test_explain_is_the_programs_explain_file(cbf, make, tmp_path):
    folder, X, y, X_test, y_test = cbf
    model = fitted(make, X, y)
    (tmp_path / "model.txt").write_text(model.export_text())
    write_series(tmp_path / "test.txt", y_test, X_test)
    run([program("kestrane-classify"), "--explain", "ways.txt", "model.txt", "test.txt"], tmp_path)
    heading, rows = file_rows(tmp_path / "ways.txt")
    records = model.explain(X_test)
    assert len(records) == len(X_test)
    mine = [as_row(i + 1, r, heading) for i, way in enumerate(records) for r in way]
    assert [parsed([str(v) for v in row], heading) for row in mine] == [
        parsed(row, heading) for row in rows
    ]


def test_explain_names_the_classes_and_agrees_with_the_predictions(cbf, make):
    _, X, y, X_test, _ = cbf
    names = np.array(["cylinder", "bell", "funnel"])[y - 1]
    model = fitted(make, X, names)
    records = model.explain(X_test)
    predicted = model.predict(X_test)
    if "vote" in records[0][0]:
        shares = model.predict_proba(X_test)
        for way, share in zip(records, shares):
            votes = [r["vote"] for r in way]
            counted = [votes.count(c) / len(votes) for c in model.classes_]
            assert counted == pytest.approx(share.tolist())
            for r in way:
                assert r["side"] in ("near", "far")
                assert r["leaf"] == 2 * r["node"] + (r["side"] == "far")
    else:
        for way, label in zip(records, predicted):
            *tests, end = way
            assert end["label"] == label and isinstance(end["label"], str)
            assert [t["node"] for t in tests][0] == 1
            for t, after in zip(tests, tests[1:] + [end]):
                assert (t["distance"] <= t["threshold"]) == (t["side"] == "near")
                assert after["node"] == 2 * t["node"] + (t["side"] == "far")
                assert t["label"] is None and 0 <= t["start"] < X_test.shape[1]


def marked(svg):
    """The nodes whose boxes a picture marks as the way, and the panels
    that plot its series (the picture read as XML)."""
    root = ET.fromstring(svg[svg.index("<svg") :])
    nodes, panels = set(), set()
    for g in root.iter("{http://www.w3.org/2000/svg}g"):
        classes = (g.get("class") or "").split()
        if "way" in classes and g.get("id", "").startswith("tree-node-"):
            nodes.add(int(g.get("id")[len("tree-node-"):]))
        if "panel" in classes and any(
            "way" in (m.get("class") or "").split() for m in g.iter("{http://www.w3.org/2000/svg}g")
        ):
            panels.add(int(g.get("id")[len("panel-"):]))
    return nodes, panels


def test_to_svg_of_one_series_marks_its_way(cbf):
    import kestrane

    _, X, y, X_test, _ = cbf
    tree = kestrane.ShapeletTreeClassifier(**TRAINER_PARAMS).fit(X, y)
    plain = tree.to_svg()
    assert marked(plain) == (set(), set())
    for i in (0, 25, 59):
        *tests, end = tree.explain(X_test[i : i + 1])[0]
        for x in (X_test[i], X_test[i : i + 1], list(X_test[i : i + 1])):
            svg = tree.to_svg(X=x)
            assert marked(svg) == (
                {t["node"] for t in tests} | {end["node"]},
                {t["node"] for t in tests},
            )
        assert re.search(r"the way of the series X: node 1", svg)
    with pytest.raises(ValueError, match="X must be one series to draw its way; it holds 2"):
        tree.to_svg(X=X_test[:2])


def test_to_svg_takes_one_series_of_several_channels_in_each_form():
    import kestrane

    rng = np.random.default_rng(1)
    X = rng.normal(size=(30, 2, 40))
    y = np.repeat([0, 1, 2], 10)
    for i in range(30):
        X[i, 1, 10 + 8 * y[i] : 16 + 8 * y[i]] += 4
    tree = kestrane.ShapeletTreeClassifier(random_state=1).fit(X, y)
    *tests, end = tree.explain(X[3:4])[0]
    assert tests and all(t["channel"] == 1 for t in tests)
    forms = [X[3], list(X[3]), X[3:4], [list(X[3])]]
    pictures = {tree.to_svg(X=x) for x in forms}
    assert len(pictures) == 1
    nodes = {t["node"] for t in tests}
    assert marked(pictures.pop()) == (nodes | {end["node"]}, nodes)


def test_a_drawn_forests_explanation_is_the_programs(cbf, tmp_path):
    import kestrane

    folder, X, y, X_test, y_test = cbf
    model = kestrane.ShapeletForestClassifier(n_estimators=30, random_state=7).fit(X, y)
    (tmp_path / "model.txt").write_text(model.export_text())
    write_series(tmp_path / "test.txt", y_test, X_test)
    run([program("kestrane-classify"), "--explain", "ways.txt", "model.txt", "test.txt"], tmp_path)
    heading, rows = file_rows(tmp_path / "ways.txt")
    assert heading[4:12] == ["of", "dilation", "start", "feature", "value", "threshold",
                             "radius", "side"]
    records = model.explain(X_test)

    def text(column, value):
        if value is None:
            return "none" if column == "start" else "-"
        return repr(value) if isinstance(value, float) else str(value)

    mine = [[str(i + 1) if c == "series" else text(c, r.get(c)) for c in heading]
            for i, way in enumerate(records) for r in way]
    assert len(mine) == len(rows)
    for got, want in zip(mine, rows):
        for column, g, w in zip(heading, got, want):
            if column in ("value", "threshold", "radius") and w not in ("-", "inf"):
                assert float(g) == float(w), column
            else:
                assert g == w, column
    for way in records:
        for r in way:
            assert r["representation"] == "drawn"
            if r["node"] is not None:
                assert r["feature"] in ("distance", "occurrences")
                assert (r["value"] <= r["threshold"]) == (r["side"] == "near")
                assert (r["radius"] is None) == (r["feature"] == "distance")
