#!/bin/sh
# Benchmark of kindred-group on all of Debian's wordpress package:
#   [JOBS=N] bench/group_wordpress.sh [BIN_DIR [TREE]]
# BIN_DIR holds kindred-vec, kindred-group and bandsplit (default build/bin);
# TREE is the PHP tree (default the corpus copy of /usr/share/wordpress); JOBS
# is the number of cores to use (default all). Writes its work files to a
# fresh directory under /tmp and prints the figures; see README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/bin}" && pwd)
tree=${2:-/work/corpus/x/usr/share/wordpress}
work=$(mktemp -d /tmp/kindred-bench-group-XXXXXX)
jscpd=${JSCPD:-jscpd}
jobs=${JOBS:-$(nproc)}

timed() { # timed NAME COMMAND...: runs it, records "wall-seconds peak-KB"
    name=$1; shift
    /usr/bin/time -f '%e %M' -o "$work/$name.time" "$@"
}
report() { # report NAME: prints its wall time and peak memory
    read -r wall peak < "$work/$1.time"
    awk -v name="$1" -v wall="$wall" -v peak="$peak" 'BEGIN { printf "%-28s %8.2f s %10.1f MB\n", name, wall, peak / 1024 }'
}

find "$tree" -name '*.php' -type f | sort > "$work/files"
mkdir -p "$work/vec"
timed kindred-vec "$here/vectorize_tree.sh" "$bin" "$work/files" "$work/vec"
# The same files side by side, as xargs -P runs them; the grouping reads the first run's files.
mkdir -p "$work/vec-parallel"
tr '\n' '\0' < "$work/files" | timed kindred-vec-parallel xargs -0 -P "$jobs" -n 16 bash -c \
    'out=$0; bin=$1; shift; for f; do "$bin/kindred-vec" -o "$out/${f//\//_}.vec" "$f" > /dev/null 2>> "$out/messages"; done' \
    "$work/vec-parallel" "$bin"
timed kindred-group sh -c "'$bin/kindred-group' -j $jobs -v '$work'/vec/*.vec > '$work/clusters' 2> '$work/group.err'"
timed kindred-group-1-thread sh -c "'$bin/kindred-group' -j 1 '$work'/vec/*.vec > '$work/clusters-1' 2> /dev/null"
cmp -s "$work/clusters" "$work/clusters-1" || echo "kindred-group: the output differs with one thread"
# Recall in a second run: the exhaustive search of the sample is not part of the grouping's time.
"$bin/kindred-group" --check-recall 2000 "$work"/vec/*.vec 2> "$work/recall.err" > /dev/null
timed phpcpd sh -c "phpcpd --min-tokens 30 --log-pmd '$work/phpcpd.xml' '$tree' > '$work/phpcpd.out' 2>&1 || true"
if command -v "$jscpd" >/dev/null 2>&1; then
    timed jscpd sh -c "'$jscpd' --min-tokens 30 --format php --silent --reporters json --output '$work/jscpd' '$tree' > '$work/jscpd.out' 2>&1 || true"
fi

echo "WordPress: $(wc -l < "$work/files") PHP files under $tree"
grep -h 'vectors read\|vectors sampled\|recall in' "$work/group.err" "$work/recall.err" | sed 's/^kindred-group: /  /'
echo "  clusters written: $(grep -c '^$' "$work/clusters" || true)"
echo "  kindred-vec messages: $(wc -l < "$work/vec/messages" 2>/dev/null || echo 0) lines"
report kindred-vec
report kindred-vec-parallel
report kindred-group
report kindred-group-1-thread
vec=$(cut -d' ' -f1 "$work/kindred-vec-parallel.time"); group=$(cut -d' ' -f1 "$work/kindred-group.time")
awk -v a="$vec" -v b="$group" 'BEGIN { printf "%-28s %8.2f s\n", "both, on all cores", a + b }'
report phpcpd
[ -f "$work/jscpd.time" ] && report jscpd || echo "jscpd: not installed (npm install -g jscpd, or set JSCPD)"
python3 "$here/phpcpd_coverage.py" "$work/phpcpd.xml" "$work/clusters" --missed "$work/vec" --bandsplit "$bin/bandsplit" \
    > "$work/coverage.txt"
grep -v '^          ' "$work/coverage.txt"
if [ -d /usr/include/faiss ] && [ -f "$bin/../grouping/libgrouping.a" ]; then
    g++ -O2 -std=c++20 -I"$here/.." -fopenmp -pthread "$here/group_faiss.cpp" "$bin/../grouping/libgrouping.a" \
        "$bin/../rangetool/libbands.a" -lfaiss -lblas -llapack -o "$work/group_faiss"
    timed faiss-comparison "$work/group_faiss" "$work"/vec/*.vec > "$work/faiss.out"
    sed 's/^/  /' "$work/faiss.out"
    report faiss-comparison
fi
echo "work files: $work"
