#!/usr/bin/env python3
"""How many of phpcpd's clone pairs kindred-group's clusters cover.

A pair counts as covered when one cluster holds a fragment that shares a line
with the pair's first place and another fragment that shares a line with its
second place.

    phpcpd_coverage.py PHPCPD_PMD_XML KINDRED_CLUSTERS [--missed VEC_DIR --bandsplit PATH [-d D] [-b BASE]]

With --missed it also sorts the pairs no cluster covers by what the vectors
of VEC_DIR (kindred-vec's ".vec" files) hold at their two places, with the
size bands that bandsplit gives for kindred-group's -d and -b.
"""
import argparse
import collections
import glob
import math
import re
import subprocess
import xml.etree.ElementTree as ElementTree

CLONE_LINE = re.compile(r"FILE (.*) LINE:(\d+):(\d+)")
VECTOR_HEADER = re.compile(r"# FILE:(.*), LINE:(\d+), OFFSET:(\d+), .*NUM_NODE:(\d+), .*TBID:(-?\d+), TEID:(-?\d+),")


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


Vector = collections.namedtuple("Vector", "file first last size tbid teid counts")


def read_vectors(vec_dir, wanted_files):
    """The vectors of the wanted source files, their counts as {kind: count}."""
    by_file = collections.defaultdict(list)
    for path in glob.glob(vec_dir + "/*.vec"):
        with open(path, encoding="utf-8", errors="replace") as vectors:
            lines = vectors.read().split("\n")
        for header, counts in zip(lines[0::2], lines[1::2]):
            match = VECTOR_HEADER.match(header)
            if match and match.group(1) in wanted_files:
                nonzero = {kind: int(c) for kind, c in enumerate(counts.split()) if c != "0"}
                fields = [int(match.group(g)) for g in range(2, 7)]
                by_file[match.group(1)].append(Vector(match.group(1), *fields, nonzero))
    return by_file


def read_bands(bandsplit, distance, base, largest):
    """(low, high, distance) per band, high None for the open last band."""
    table = subprocess.run([bandsplit, str(distance), str(base), str(max(largest, base))],
                           capture_output=True, text=True, check=True).stdout.splitlines()[1:]
    bands = []
    for line in table:
        _, low, high, band_distance = line.split()
        bands.append((int(low), None if int(high) < 0 else int(high), float(band_distance)))
    return bands


def band_distance(bands, a, b):
    """The distance kindred-group allows between fragments of these sizes:
    that of the last band holding the smaller size."""
    return [d for (low, high, d) in bands if low <= min(a, b)][-1]


def distance(a, b):
    return math.sqrt(sum((a.get(k, 0) - b.get(k, 0)) ** 2 for k in set(a) | set(b)))


def disjoint(a, b):
    return a.file != b.file or a.teid < b.tbid or b.teid < a.tbid


def ratio(apart, allowed):
    """How many times the allowed distance two fragments lie apart."""
    return apart / allowed if allowed > 0 else (0.0 if apart == 0 else math.inf)


def classify(pair, vectors, bands):
    """What the vectors at the pair's two places are, and the nearest two
    disjoint ones, by distance over the distance allowed for their sizes."""
    at = [[v for v in vectors[name] if v.first <= last and first <= v.last] for (name, first, last) in pair]
    if not at[0] or not at[1]:
        return "no fragment overlaps one of the places", None
    disjoint_pairs = [(x, y) for x in at[0] for y in at[1] if disjoint(x, y)]
    if not disjoint_pairs:
        return "one fragment holds both places", None
    ratios = [(ratio(distance(x.counts, y.counts), band_distance(bands, x.size, y.size)), x, y)
              for (x, y) in disjoint_pairs]
    nearest = min(ratios, key=lambda r: r[0])
    if nearest[0] <= 1.5:
        return "nearest fragments at most 1.5 times the allowed distance apart", nearest
    if nearest[0] <= 3:
        return "nearest fragments 1.5 to 3 times the allowed distance apart", nearest
    return "nearest fragments more than 3 times the allowed distance apart", nearest


def inside_both(pair, vectors):
    return all(any(first <= v.first and v.last <= last for v in vectors[name]) for (name, first, last) in pair)


def report_missed(missed, arguments):
    vectors = read_vectors(arguments.missed, {place[0] for pair in missed for place in pair})
    largest = max((v.size for vs in vectors.values() for v in vs), default=1)
    bands = read_bands(arguments.bandsplit, arguments.distance, arguments.base_size, largest)
    classes = collections.defaultdict(list)
    for pair in missed:
        kind, nearest = classify(pair, vectors, bands)
        classes[kind].append((pair, nearest))
    print(f"pairs not covered: {len(missed)}; with a fragment inside each place: "
          f"{sum(inside_both(pair, vectors) for pair in missed)}")
    for kind, members in sorted(classes.items(), key=lambda c: -len(c[1])):
        print(f"  {len(members):4d}  {kind}")
        for (a, b), nearest in members:
            where = f"{a[0]}:{a[1]}-{a[2]}  {b[0]}:{b[1]}-{b[2]}"
            detail = "" if nearest is None else f"  (x{nearest[0]:.2f}: sizes {nearest[1].size} and {nearest[2].size})"
            print(f"          {where}{detail}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pmd_xml")
    parser.add_argument("clusters")
    parser.add_argument("--missed", metavar="VEC_DIR", help="sort the pairs not covered by the vectors there")
    parser.add_argument("--bandsplit", metavar="PATH", default="bandsplit")
    parser.add_argument("-d", "--distance", type=float, default=2.0, help="kindred-group's -d (default 2)")
    parser.add_argument("-b", "--base-size", type=int, default=50, help="kindred-group's -b (default 50)")
    arguments = parser.parse_args()
    by_file, clusters = read_clusters(arguments.clusters)
    pairs = read_pairs(arguments.pmd_xml)
    missed = [pair for pair in pairs if not covered(by_file, pair)]
    hits = len(pairs) - len(missed)
    share = 100.0 * hits / len(pairs) if pairs else 100.0
    print(f"phpcpd pairs covered by one kindred cluster: {hits} of {len(pairs)} ({share:.1f}%), {clusters} clusters")
    if arguments.missed:
        report_missed(missed, arguments)


if __name__ == "__main__":
    main()
