// Reads a tree picture back as XML (python3's parser, a strict one) and
// summarises what a reader of it sees, by its geometry: the title, the
// legend, every panel with the highlighted span's length and where it lies on
// the source line, which side of the threshold line every dot is on, the
// notes, and the leaves with the series that reach them. A file that is not
// well-formed XML gives "not XML: ...". With details, also the leaves'
// purity, each inner node's bars (label: count, near | far), its edge
// texts, where its box links and where its panel links back, and the
// series each panel draws a match on (side: name, start of the match).
#ifndef KESTRANE_SVG_SUMMARY_H
#define KESTRANE_SVG_SUMMARY_H

#include <string>

#include "test_util.h"

namespace testutil {

const char kSvgSummaryScript[] = R"PY(
import sys
import re
import xml.etree.ElementTree as E
ns = '{http://www.w3.org/2000/svg}'
try:
    root = E.parse(sys.argv[1]).getroot()
except E.ParseError as e:
    print('not XML:', e)
    sys.exit(0)
def cls(el):
    return (el.get('class') or '').split()
def points(el):
    if el.get('points') is not None:
        return [tuple(p.split(',')) for p in el.get('points').split()]
    # A path of one M and relative l steps, as the series lines are drawn.
    words = re.findall(r'[Ml]|-?[0-9.]+', el.get('d'))
    out, x, y, i = [], 0.0, 0.0, 0
    relative = False
    while i < len(words):
        if words[i] in ('M', 'l'):
            relative = words[i] == 'l'
            i += 1
            continue
        dx, dy = float(words[i]), float(words[i + 1])
        x, y = (x + dx, y + dy) if relative else (dx, dy)
        out.append((x, y))
        i += 2
    return out
def series_lines(g):
    return {l.get('class'): l for l in list(g.iter(ns + 'polyline')) + list(g.iter(ns + 'path'))
            if l.get('class')}
def text(el):
    return ''.join(el.itertext())
def key(name):
    return (len(name), name)
def own(el):
    return el.text or ''
detail = len(sys.argv) > 2
def link(el):
    for a in el.iter(ns + 'a'):
        return a.get('href')
    return 'none'

print('title:', text(root.find(ns + 'title')))
legend = [g for g in root.iter(ns + 'g') if 'legend' in cls(g)][0]
print('legend:', ', '.join(text(t) for t in legend.iter(ns + 'text')))
panels = [g for g in root.iter(ns + 'g') if 'panel' in cls(g)]
print('panels:', len(panels))
for g in panels:
    lines = series_lines(g)
    shapelet = points(lines['shapelet'])
    # The source is drawn up to the shapelet and after it, each part meeting
    # the shapelet's end points; its whole line is their union by position.
    source = sorted(set(points(lines['source']) + shapelet), key=lambda p: float(p[0]))
    at = [i for i in range(len(source)) if source[i:i + len(shapelet)] == shapelet]
    texts = [text(t) for t in g.iter(ns + 'text')]
    print('%s: span %d at %s of %d; %s' % (g.get('id'), len(shapelet),
          at[0] if at else 'none', len(source), texts[1]))
    th = float([l for l in g.iter(ns + 'line') if 'threshold' in cls(l)][0].get('x1'))
    sides = {'near': [], 'far': []}
    # A lane's dots: the subpaths of its path, named by its tooltip's lines
    # in turn, or elements of their own.
    for lane in g.iter(ns + 'path'):
        if 'dots' not in cls(lane):
            continue
        names = [line.rsplit(': ', 1)[0] for line in text(lane.find(ns + 'title')).split('\n')]
        moves = re.findall(r'([Mm])(-?[0-9.]+) (-?[0-9.]+)h0', lane.get('d'))
        x = 0.0
        for (move, dx, _), name in zip(moves, names):
            x = float(dx) if move == 'M' else x + float(dx)
            sides['near' if x <= th else 'far'].append(name)
    dots = [el for d in g.iter(ns + 'g') if 'dots' in cls(d) for el in d]
    for el in dots:
        if el.tag == ns + 'circle':
            x = float(el.get('cx'))
        elif el.tag == ns + 'rect':
            x = float(el.get('x')) + float(el.get('width')) / 2
        else:
            x = float(points(el)[0][0])
        name = text(el.find(ns + 'title')).rsplit(': ', 1)[0].split(' (label')[0]
        sides['near' if x <= th else 'far'].append(name)
    for side in ('near', 'far'):
        print('  %s: %s' % (side, ', '.join(sorted(sides[side], key=key))))
    for t in g.iter(ns + 'text'):
        if 'note' in cls(t):
            print('  note:', text(t))
    if detail:
        print('  back:', link(g))
        for m in g.iter(ns + 'g'):
            if 'match' not in cls(m):
                continue
            lines = series_lines(m)
            series = points(lines['match-series'])
            start = 'none'
            if 'fitted' in lines:
                first = points(lines['fitted'])[0][0]
                start = [p[0] for p in series].index(first)
            heads = ' '.join(own(t) for t in m.iter(ns + 'text'))
            print('  match %s: %s; start %s' % (cls(m)[1], heads, start))
for g in root.iter(ns + 'g'):
    if 'leaf' in cls(g):
        texts = []
        for t in g.iter(ns + 'text'):
            words = own(t).split(' / ')
            if 'purity' in cls(t) and len(words) == 2:
                texts.append(own(t) if detail else words[1] + ' series')
            else:
                texts.append(own(t))
        print('%s: %s' % (g.get('id'), ' | '.join(texts)) + (' -> ' + link(g) if detail else ''))
if detail:
    for g in root.iter(ns + 'g'):
        if 'inner' not in cls(g):
            continue
        sides = []
        for b in g.iter(ns + 'g'):
            if 'bars' in cls(b):
                sides.append(text(b.find(ns + 'title')))
        print('%s: %s -> %s' % (g.get('id'), ' | '.join(sides), link(g)))
    for g in root.iter(ns + 'g'):
        if 'edge' in cls(g):
            print('edge %s: %s' % (cls(g)[1], ' '.join(own(t) for t in g.iter(ns + 'text'))))
)PY";

// The summary of the SVG file at path, with the details when asked.
inline std::string SvgSummary(const std::string& path, bool details = false) {
    std::vector<std::string> args = {"-c", kSvgSummaryScript, path};
    if (details) args.push_back("details");
    return RunProgram("/usr/bin/python3", args, ".").out;
}

}  // namespace testutil

#endif
