#!/usr/bin/env python3
"""How often one region of a kindred report is in more than one class.

    bench/region_overlap.py REPORT_JSON

Counts, over all pairs of copies of different classes in one file: those
with the same lines, those that share at least half of their joint lines,
and those where one lies inside the other (a snippet inside a larger copy,
which is reported as a class of its own only when some copy of it lies
elsewhere); and the copies that cross a copy of another class (they
overlap and neither holds the other), as a share of all copies.
"""
import collections
import json
import sys

classes = json.load(open(sys.argv[1]))["classes"]
by_file = collections.defaultdict(list)
for c in classes:
    for clone in c["clones"]:
        by_file[clone["file"]].append((clone["firstLine"], clone["lastLine"], c["id"]))
same = half = nested = regions = 0
crossing = set()
for spans in by_file.values():
    spans.sort()
    regions += len(spans)
    for i, (a1, a2, ca) in enumerate(spans):
        for b1, b2, cb in spans[i + 1:]:
            if b1 > a2:
                break
            if ca == cb:
                continue
            shared = min(a2, b2) - max(a1, b1) + 1
            joint = max(a2, b2) - min(a1, b1) + 1
            same += (a1, a2) == (b1, b2)
            half += 2 * shared >= joint
            holds = (a1 <= b1 and b2 <= a2) or (b1 <= a1 and a2 <= b2)
            nested += holds
            if not holds:
                crossing.update({(id(spans), a1, a2, ca), (id(spans), b1, b2, cb)})
print("%d classes, %d copies; pairs of copies of different classes: %d with the same lines, "
      "%d sharing half their lines, %d nested; %d copies cross another class's (%.1f %%)"
      % (len(classes), regions, same, half, nested, len(crossing), 100.0 * len(crossing) / max(regions, 1)))
