// Reads a tree picture back as XML (python3's parser, a strict one) and
// summarises what a reader of it sees, by its geometry: the title, the
// legend, every panel with the highlighted span's length and where it lies on
// the source line, which side of the threshold line every dot is on, the
// notes, and the leaves. A file that is not well-formed XML gives "not XML: ...".
#ifndef KESTRANE_SVG_SUMMARY_H
#define KESTRANE_SVG_SUMMARY_H

#include <string>

#include "test_util.h"

namespace testutil {

const char kSvgSummaryScript[] = R"PY(
import sys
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
    return [tuple(p.split(',')) for p in el.get('points').split()]
def text(el):
    return ''.join(el.itertext())
def key(name):
    return (len(name), name)
print('title:', text(root.find(ns + 'title')))
legend = [g for g in root.iter(ns + 'g') if 'legend' in cls(g)][0]
print('legend:', ', '.join(text(t) for t in legend.iter(ns + 'text')))
panels = [g for g in root.iter(ns + 'g') if 'panel' in cls(g)]
print('panels:', len(panels))
for g in panels:
    lines = {l.get('class'): l for l in g.iter(ns + 'polyline')}
    source, shapelet = points(lines['source']), points(lines['shapelet'])
    at = [i for i in range(len(source)) if source[i:i + len(shapelet)] == shapelet]
    texts = [text(t) for t in g.iter(ns + 'text')]
    print('%s: span %d at %s of %d; %s' % (g.get('id'), len(shapelet),
          at[0] if at else 'none', len(source), texts[1]))
    th = float([l for l in g.iter(ns + 'line') if 'threshold' in cls(l)][0].get('x1'))
    sides = {'near': [], 'far': []}
    for el in g.iter():
        if 'dot' not in cls(el):
            continue
        if el.tag == ns + 'circle':
            x = float(el.get('cx'))
        elif el.tag == ns + 'rect':
            x = float(el.get('x')) + float(el.get('width')) / 2
        else:
            x = float(points(el)[0][0])
        name = text(el.find(ns + 'title')).split(' (label')[0]
        sides['near' if x <= th else 'far'].append(name)
    for side in ('near', 'far'):
        print('  %s: %s' % (side, ', '.join(sorted(sides[side], key=key))))
    for t in g.iter(ns + 'text'):
        if 'note' in cls(t):
            print('  note:', text(t))
for g in root.iter(ns + 'g'):
    if 'leaf' in cls(g):
        print('%s: %s' % (g.get('id'), ' | '.join(text(t) for t in g.iter(ns + 'text'))))
)PY";

// The summary of the SVG file at path.
inline std::string SvgSummary(const std::string& path) {
    return RunProgram("/usr/bin/python3", {"-c", kSvgSummaryScript, path}, ".").out;
}

}  // namespace testutil

#endif
