#!/bin/sh
# vec_memory.sh [BUILD_DIR [WORK_DIR]]: writes the memory cases
# (memory_cases.py) and prints, for each, kindred-vec's peak resident memory
# and bytes per source byte, beside the peak of parsing the file alone
# (parse-bench: the tree, its line ranges and token ranges), so that what the
# tree takes and what the vectors take can be told apart. A run that does not
# fit in LIMIT_KB of address space (default 10 GB) is reported as such.
set -eu
build=${1:-build} work=${2:-/tmp/kindred-vec-memory}
limit=${LIMIT_KB:-10000000}
here=$(dirname "$0")
python3 "$here/memory_cases.py" "$work" > "$work.list"
printf '%-24s %10s %12s %10s %12s\n' case "source KB" "vec peak MB" "B/byte" "tree peak MB"
while read -r file; do
  bytes=$(stat -c %s "$file")
  vec=$( (ulimit -v "$limit"; /usr/bin/time -f %M "$build/bin/kindred-vec" -o /dev/null "$file" 2>&1 >/dev/null) | tail -1)
  echo "$file" > "$work/one.txt"
  tree=$( (ulimit -v "$limit"; "$build/bench/parse-bench" "$work/one.txt" 2>&1) | sed -n 's/.*peak memory \([0-9.]*\) MB.*/\1/p' | head -1)
  case $vec in *[!0-9]*|'') vec_mb="no fit" per_byte="-" ;;
    *) vec_mb=$((vec / 1024)) per_byte=$((vec * 1024 / bytes)) ;; esac
  printf '%-24s %10s %12s %10s %12s\n' "$(basename "$file")" "$((bytes / 1000))" "$vec_mb" "$per_byte" "${tree:-no fit}"
done < "$work.list"
