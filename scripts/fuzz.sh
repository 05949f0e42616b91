#!/bin/sh
# Runs each libFuzzer harness of fuzz/ for a bounded time, seeded from
# testdata/ and the example project: scripts/fuzz.sh [SECONDS] [BUILD]
# (default 60 seconds each, build-fuzz, as `make fuzz` builds it).
# What the harnesses find is kept in BUILD/fuzz-corpus/ for the next run; an
# input that fails a harness is saved in BUILD/fuzz-crashes/ and the script
# ends with status 1.
set -eu
seconds=${1:-60}
build=${2:-build-fuzz}
cd "$(dirname "$0")/.."
bin=$build/bin
seeds=$build/fuzz-seeds
rm -rf "$seeds" "$build/fuzz-scan"
mkdir -p "$seeds/php" "$seeds/c" "$seeds/vec" "$seeds/clone_line" "$seeds/bug_filter" "$build/fuzz-crashes" "$build/fuzz-logs"

# PHP files, and the vectors kindred-vec writes for them.
for php in $(find testdata examples -name '*.php' | sort); do
    name=$(echo "$php" | tr / _)
    cp "$php" "$seeds/php/$name"
    "$bin/kindred-vec" -o "$seeds/vec/$name.vec" "$php" >/dev/null 2>&1 || true
done
cp testdata/grouping/clones.vec "$seeds/vec/"

# Clone lines: those of the grouping's fixture and of a scan of the examples,
# one line a seed; each cluster of the scan, with the file of its first copy
# as the source and "@@" for every file name, a seed of the bug filter.
"$bin/kindred" scan -j 1 -o "$build/fuzz-scan" examples testdata/bugfilter >/dev/null 2>&1 || true
cat testdata/grouping/clones.expected "$build/fuzz-scan/clusters.txt" |
    awk -v dir="$seeds/clone_line" 'NF { file = dir "/line" NR; printf "%s", $0 > file; close(file) }'
awk -v dir="$seeds/bug_filter" 'BEGIN { RS = "" }
    { file = dir "/cluster" NR; source = $0; sub(/^[^\n]*FILE /, "", source); sub(/ LINE:.*/, "", source)
      print source > (file ".source"); text = $0; gsub(/FILE [^\n]* LINE:/, "FILE @@ LINE:", text)
      print text > (file ".lines"); close(file ".source"); close(file ".lines") }' "$build/fuzz-scan/clusters.txt"
for lines in "$seeds"/bug_filter/*.lines; do
    [ -e "$lines" ] || break
    seed=${lines%.lines}
    { cat "$(cat "$seed.source")"; printf '\000'; cat "$lines"; } >"$seed"
    rm "$lines" "$seed.source"
done

# harness and its seeds
status=0
cp testdata/c/*.c testdata/c/*.h "$seeds/c/"
for run in "parse_vectors php" "scan_units php" "clone_line clone_line" "vec_grouping vec" "bug_filter bug_filter" \
    "c_parse c"; do
    set -- $run
    corpus=$build/fuzz-corpus/$1
    log=$build/fuzz-logs/$1.log
    mkdir -p "$corpus"
    if "$bin/fuzz_$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/fuzz-crashes/$1-" "$corpus" "$seeds/$2" >"$log" 2>&1; then
        echo "fuzz: $1: $(grep -o 'Done [0-9]* runs' "$log" | tail -n 1) in ${seconds} s, nothing found"
    else
        echo "fuzz: $1 failed; its input is in $build/fuzz-crashes/, the end of its log:" >&2
        tail -n 30 "$log" >&2
        status=1
    fi
done
exit $status
