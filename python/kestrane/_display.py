"""How fitted estimators show in notebooks: a tree as its picture, a forest
as a summary, both as HTML that every Jupyter front end and nbconvert's HTML
export keep (an SVG inline in a <div>, without the XML declaration that an
HTML page may not hold). The unfitted estimator keeps scikit-learn's box."""
import hashlib
import html
import re
from collections import Counter

# How many of a forest's tests its summary lists.
TOP_TESTS = 8


def inline_svg(svg):
    """The SVG text of a picture without its XML declaration."""
    return svg[svg.index("<svg") :]


def scoped_ids(svg):
    """svg with its ids and the links to them given a prefix of its own
    (from its text), so that the links of two pictures in one page each
    lead within their own picture."""
    prefix = "k" + hashlib.sha1(svg.encode("utf-8")).hexdigest()[:8] + "-"
    svg = re.sub(r'\bid="', f'id="{prefix}', svg)
    return re.sub(r'(\b(?:xlink:)?href)="#', rf'\1="#{prefix}', svg)


def picture_html(svg):
    """The HTML of a tree's picture: the SVG inline, scrolling sideways
    where the output is narrower than the picture."""
    return (
        '<div class="kestrane-picture" style="overflow-x:auto;max-width:100%">'
        + scoped_ids(inline_svg(svg))
        + "</div>"
    )


def forest_html(forest):
    """A fitted forest's summary: its trees, their representations, its
    out-of-bag accuracy and the tests its trees use most."""
    from . import _core

    trees = forest.trees_
    kinds = Counter(
        "drawn" if t.search == "drawn" else t.representation for t in trees
    )
    tests = Counter()
    used_by = {}
    for t in trees:
        if t.search == "drawn":
            # A drawn test: l points spaced d apart, on the series or its differences.
            found = [
                (f"drawn, {of}", channel, str(points) if d == 1 else f"{points}, {d} apart",
                 start, series)
                for of, channel, start, points, d, series in _core.drawn_tests(t.text)
            ]
        else:
            found = [
                (t.representation, channel, length, position, near + far)
                for _, channel, position, length, near, far in _core.TreeModel(t.text).tests
            ]
        for rep, channel, length, position, series in found:
            key = (rep, channel, length, position)
            tests[key] += series
            used_by.setdefault(key, set()).add(t.index)
    oob = forest.oob_score_
    rows = "".join(
        f"<tr><td>{html.escape(rep)}</td>"
        + (f"<td>{channel}</td>" if forest.n_channels_ > 1 else "")
        + f"<td>{length}</td><td>{position}</td><td>{len(used_by[key])}</td><td>{series}</td></tr>"
        for key, series in sorted(tests.items(), key=lambda kv: (-kv[1], kv[0]))[:TOP_TESTS]
        for rep, channel, length, position in [key]
    )
    channel_head = "<th>channel</th>" if forest.n_channels_ > 1 else ""
    kinds_text = ", ".join(f"{n} {html.escape(kind)}" for kind, n in sorted(kinds.items()))
    classes = ", ".join(html.escape(str(c)) for c in forest.classes_)
    oob_text = "none (no series out of bag)" if oob != oob else f"{oob:.3f}"
    return (
        '<div class="kestrane-forest" style="font-family:monospace;font-size:12px">'
        f"<b>{html.escape(type(forest).__name__)}</b>: {len(trees)} trees ({kinds_text}) "
        f"over the classes {classes}<br>out-of-bag accuracy {oob_text}<br>"
        f"the tests used most, by training series tested (of {sum(tests.values())} in all):"
        "<style>.kestrane-forest td,.kestrane-forest th{padding:1px 10px 1px 0;"
        "text-align:left}</style>"
        '<table style="border-collapse:collapse;margin-top:2px">'
        f"<tr><th>representation</th>{channel_head}<th>length</th><th>position</th>"
        f"<th>trees</th><th>series</th></tr>{rows}</table></div>"
    )
