#!/usr/bin/env python3
"""Draws classes from a kindred scan's report.json for judging by hand.

    bench/judge_sample.py [--seed 42] [--count 40] [--lines 30] [--suspicious]
                          [--kind code|data,boilerplate] REPORT_JSON...

Prints each drawn class with the code of its copies (for a class of more
than five copies: the first, the last and three drawn at random), as
shared/JUDGING.md asks. The draw is from the whole list unless --top N;
with several reports, from all their classes together, each named by its
report's folder.
"""
import argparse
import json
import random


def copies_to_read(clones, rng):
    if len(clones) <= 5:
        return list(range(len(clones)))
    middle = sorted(rng.sample(range(1, len(clones) - 1), 3))
    return [0] + middle + [len(clones) - 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reports", nargs="+")
    parser.add_argument("--seed", type=int, default=42)
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--lines", type=int, default=30)
    parser.add_argument("--top", type=int, default=0, help="the first N instead of a random draw")
    parser.add_argument("--suspicious", action="store_true", help="draw from the suspicious classes")
    parser.add_argument("--kind", help="draw from the classes of these kinds, comma-separated")
    args = parser.parse_args()
    classes = []
    for report in args.reports:
        with open(report) as f:
            for c in json.load(f)["classes"]:
                c["report"] = report.split("/")[-2] if "/" in report else report
                classes.append(c)
    if args.kind:
        classes = [c for c in classes if c.get("kind", "code") in args.kind.split(",")]
    if args.suspicious:
        classes = [c for c in classes if c["suspicious"]]
    rng = random.Random(args.seed)
    drawn = classes[:args.top] if args.top else rng.sample(classes, min(args.count, len(classes)))
    for c in drawn:
        print("=" * 100)
        print("%s class %d (%s): %d copies, %d lines, similarity %.2f%s" %
              (c["report"], c["id"], c.get("kind", "code"), len(c["clones"]), c["lines"], c["similarity"],
               ", suspicious" if c["suspicious"] else ""))
        for i in copies_to_read(c["clones"], rng):
            clone = c["clones"][i]
            print("--- copy %d: %s:%d-%d (%s) context %s %s" % (i + 1, clone["file"], clone["firstLine"],
                  clone["lastLine"], clone["unit"], clone["context"], clone["condition"]))
            with open(clone["file"], errors="replace") as source:
                lines = source.read().split("\n")[clone["firstLine"] - 1:clone["lastLine"]]
            for line in lines[:args.lines]:
                print("    " + line.replace("\t", "    ")[:140])
            if len(lines) > args.lines:
                print("    ... %d more lines" % (len(lines) - args.lines))


if __name__ == "__main__":
    main()
