#!/usr/bin/env python3
"""How many of phpcpd's clone pairs kindred-group's clusters cover.

A pair counts as covered when one cluster holds a fragment that shares a line
with the pair's first place and another fragment that shares a line with its
second place.

    phpcpd_coverage.py PHPCPD_PMD_XML KINDRED_CLUSTERS
"""
import collections
import re
import sys
import xml.etree.ElementTree as ElementTree

CLONE_LINE = re.compile(r"FILE (.*) LINE:(\d+):(\d+)")


def read_clusters(path):
    """Per file, the fragments as (first line, last line, cluster, member)."""
    by_file = collections.defaultdict(list)
    cluster = member = 0
    with open(path, encoding="utf-8", errors="replace") as clusters:
        for line in clusters:
            if not line.strip():
                cluster, member = cluster + 1, 0
                continue
            match = CLONE_LINE.search(line)
            if match:
                first, count = int(match.group(2)), int(match.group(3))
                by_file[match.group(1)].append((first, first + count - 1, cluster, member))
                member += 1
    return by_file, cluster


def read_pairs(path):
    """phpcpd's pairs: two (file, first line, last line) places each."""
    pairs = []
    for duplication in ElementTree.parse(path).getroot().iter("duplication"):
        lines = int(duplication.get("lines"))
        places = [(f.get("path"), int(f.get("line")), int(f.get("line")) + lines - 1) for f in duplication.iter("file")]
        for other in places[1:]:
            pairs.append((places[0], other))
    return pairs


def fragments_at(by_file, place):
    name, first, last = place
    return {(cluster, member) for (low, high, cluster, member) in by_file.get(name, ()) if low <= last and first <= high}


def covered(by_file, pair):
    at_first = fragments_at(by_file, pair[0])
    at_second = fragments_at(by_file, pair[1])
    return any(c1 == c2 and m1 != m2 for (c1, m1) in at_first for (c2, m2) in at_second)


def main():
    by_file, clusters = read_clusters(sys.argv[2])
    pairs = read_pairs(sys.argv[1])
    hits = sum(covered(by_file, pair) for pair in pairs)
    share = 100.0 * hits / len(pairs) if pairs else 100.0
    print(f"phpcpd pairs covered by one kindred cluster: {hits} of {len(pairs)} ({share:.1f}%), {clusters} clusters")


if __name__ == "__main__":
    main()
