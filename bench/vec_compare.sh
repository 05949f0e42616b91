#!/bin/sh
# vec_compare.sh BASELINE_VEC NEW_VEC LIST [JOBS]: runs two kindred-vec
# programs (a build of the branch a change starts from, and the changed one)
# on every PHP file named in LIST, one path a line, and reports each file whose
# ".vec" output or exit status differs. A change meant to keep the output (a
# memory or speed change) must report none. Exits 1 when any differs.
set -eu
baseline=$1 new=$2 list=$3 jobs=${4:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export baseline new work
# One line of nl's output a call, "NUMBER<tab>PATH": the two outputs, then
# "same" or "differs PATH".
nl -ba -w1 "$list" | xargs -d '\n' -n 1 -P "$jobs" sh -c '
  n=${1%%"	"*} file=${1#*"	"}
  "$baseline" -o "$work/$n.a" "$file" >/dev/null 2>&1 && a=0 || a=$?
  "$new" -o "$work/$n.b" "$file" >/dev/null 2>&1 && b=0 || b=$?
  # Neither writes a file it cannot read (a dangling link): that is the same too.
  if [ "$a" = "$b" ] && { cmp -s "$work/$n.a" "$work/$n.b" || { [ ! -e "$work/$n.a" ] && [ ! -e "$work/$n.b" ]; }; }; then
    echo same
  else
    echo "differs $file"
  fi
  rm -f "$work/$n.a" "$work/$n.b"' sh > "$work/verdicts"
grep '^differs' "$work/verdicts" || true
total=$(wc -l < "$work/verdicts")
differing=$(grep -c '^differs' "$work/verdicts" || true)
echo "$total files, $differing with different output"
[ "$differing" = 0 ]
