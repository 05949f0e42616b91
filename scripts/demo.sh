#!/bin/sh
# The main job on the bundled example project: kindred scan over examples/,
# then the suspicious classes it found. The reports go to kindred-out/.
set -eu
bin=$1
cd "$(dirname "$0")/.."
"$bin/kindred" scan -o kindred-out examples
echo
echo "Suspicious classes (kindred-out/bugs.txt):"
cat kindred-out/bugs.txt
