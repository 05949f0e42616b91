#!/bin/sh
# The main job on the bundled example project: kindred scan over examples/,
# into kindred-out/. The console is kindred's own, but it ends on what a first
# look wants: the summary, why the first suspicious class is suspicious, and
# where the report is.
set -eu
bin=$1
out=kindred-out
cd "$(dirname "$0")/.."

status=0
console=$("$bin/kindred" scan -o "$out" examples) || status=$?
printf '%s\n' "$console" | grep -v '^report: ' || true
[ "$status" = 0 ] || exit "$status"

# The sentence of the first suspicious class in report.json (one key a line),
# its JSON escapes undone.
sentence=$(awk '
    /"suspicious": true/ { suspicious = 1 }
    suspicious && /"explanation": "/ {
        sub(/^[^:]*: "/, ""); sub(/",?[ \t\r]*$/, "")
        gsub(/\\"/, "\""); gsub(/\\\//, "/"); gsub(/\\\\/, "\\")
        print; exit
    }' "$out/report.json")
if [ -n "$sentence" ]; then
    echo "first suspicious: $sentence"
fi
echo "report: $out/report.html"
