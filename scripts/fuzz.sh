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
mkdir -p "$seeds/java" "$seeds/php" "$seeds/c" "$seeds/vec" "$seeds/clone_line" "$seeds/bug_filter" "$seeds/ignore_rules" \
    "$seeds/config_files" "$seeds/FLST" "$seeds/UNIT" "$seeds/JUDG" "$seeds/CLAS+VERD" "$build/fuzz-crashes" \
    "$build/fuzz-logs"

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

# Ignore patterns: a few pattern lines, and a path last.
printf '*.php\n!keep.php\nlib/**\n**/cache/\n[a-c]?x\\*\nlib/keep.php' >"$seeds/ignore_rules/list"
printf '**/**/**/**/a/**/b\nx/y/a/z/b' >"$seeds/ignore_rules/stars"
printf '[!]a-]*[[:digit:]]\n/build/\nsrc/build/' >"$seeds/ignore_rules/brackets"

# Configurations and baselines: the fixtures' settings and the scan's report.json.
printf '{"jobs": 2, "exclude": ["cache/", "*.tpl.php"], "vectors": true}' >"$seeds/config_files/settings"
cp "$build/fuzz-scan/report.json" "$seeds/config_files/report.json" 2>/dev/null || true

# The Java fixtures.
for java in $(find testdata -name '*.java' | sort); do
    cp "$java" "$seeds/java/$(echo "$java" | tr / _)"
done

# Records: those the stage commands write for the example project and
# testdata/ (the stage harnesses' roots), whole and a shard a file.
stage() { "$bin/kindred" stage "$@" -- -j 1 examples testdata >/dev/null 2>&1 || true; }
records=$build/fuzz-records
rm -rf "$records"
mkdir -p "$records"
stage files --out "$records/all.flst"
stage units "$records/all.flst" --out "$records/all.unit"
stage classes "$records/all.unit" --shards 2 --out "$records/all"
for shard in 0 1; do stage verdicts "$records/all.judge.$shard" --out "$records/all.verd.$shard"; done
cp "$records/all.flst" "$seeds/FLST/"
cp "$records/all.unit" "$seeds/UNIT/"
cp "$records"/all.judge.* "$seeds/JUDG/"
cat "$records/all.classes" "$records"/all.verd.* >"$seeds/CLAS+VERD/all"
for php in $(find examples -name '*.php' | sort); do
    name=$(echo "$php" | tr / _)
    printf '%s\n' "$php" >"$records/$name.list"
    "$bin/kindred" stage files --out "$records/$name.flst" -- -j 1 --files-from "$records/$name.list" >/dev/null 2>&1 || true
    stage units "$records/$name.flst" --out "$records/$name.unit"
    cp "$records/$name.flst" "$seeds/FLST/" 2>/dev/null || true
    cp "$records/$name.unit" "$seeds/UNIT/" 2>/dev/null || true
done

# harness and its seeds
status=0
cp testdata/c/*.c testdata/c/*.h examples/c/*.c "$seeds/c/"
for run in "parse_vectors php" "scan_units php" "clone_line clone_line" "vec_grouping vec" "bug_filter bug_filter" \
    "ignore_rules ignore_rules" "config_files config_files" "java_parse java" "c_parse c" "c_scan c" \
    "stage_units FLST" "stage_classes UNIT" "stage_verdicts JUDG" "stage_report CLAS+VERD"; do
    set -- $run
    corpus=$build/fuzz-corpus/$1
    log=$build/fuzz-logs/$1.log
    mkdir -p "$corpus"
    # The stages' messages (a line for each record refused) and summaries stay out of the log.
    quiet=0
    case $1 in stage_*) quiet=3 ;; esac
    if "$bin/fuzz_$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=$quiet \
        -artifact_prefix="$build/fuzz-crashes/$1-" "$corpus" "$seeds/$2" >"$log" 2>&1; then
        echo "fuzz: $1: $(grep -o 'Done [0-9]* runs' "$log" | tail -n 1) in ${seconds} s, nothing found"
    else
        echo "fuzz: $1 failed; its input is in $build/fuzz-crashes/, the end of its log:" >&2
        tail -n 30 "$log" >&2
        status=1
    fi
done
exit $status
