#!/bin/sh
# scan_compare.sh BASELINE_KINDRED NEW_KINDRED DIR...: runs `kindred scan` of
# two builds (the one a change starts from, and the changed one) on the same
# folders, into the same output folder one after the other, and compares
# clusters.txt, bugs.txt, report.sarif, the HTML, Markdown, CPD and
# code-quality reports and report.json without its `run` member (times,
# host, command line). A change meant to keep the output must
# report no difference. Exits 1 when any differs.
set -eu
baseline=$1 new=$2
shift 2
kept="clusters.txt bugs.txt report.sarif report.html report.md report.cpd.xml report.codequality.json"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in baseline new; do
  eval program=\$$build
  "$program" scan -o "$work/out" "$@" >/dev/null 2>"$work/$build.stderr" || echo "$build: exit status $?"
  mkdir "$work/$build"
  for file in $kept; do cp "$work/out/$file" "$work/$build/$file"; done
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); r.pop("run", None); print(json.dumps(r, indent=1, sort_keys=True))' \
    "$work/out/report.json" > "$work/$build/report.json"
  rm -rf "$work/out"
done
differing=0
for file in $kept report.json; do
  if cmp -s "$work/baseline/$file" "$work/new/$file"; then
    echo "same      $file ($(wc -c < "$work/new/$file") bytes)"
  else
    echo "differs   $file"
    diff "$work/baseline/$file" "$work/new/$file" | head -10
    differing=1
  fi
done
[ "$differing" = 0 ]
