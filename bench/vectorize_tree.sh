#!/bin/sh
# vectorize_tree.sh BIN_DIR FILE_LIST OUT_DIR: runs kindred-vec on every source
# named in FILE_LIST, one after another, writing OUT_DIR/N.vec for the N-th;
# kindred-vec's messages go to OUT_DIR/messages.
set -u
n=0
while read -r source; do
    n=$((n + 1))
    "$1/kindred-vec" -o "$3/$n.vec" "$source" >/dev/null 2>>"$3/messages"
done < "$2"
