#!/bin/sh
# vec-snapshot.sh KINDRED_VEC OUT_FILE ROOT...: runs kindred-vec on every .php
# file under the roots and writes one line per file, "HASH PATH", HASH being
# the sha256 of the ".vec" file (or "fail" when kindred-vec failed). Two
# snapshots taken with different builds show whether the vectors changed:
#   diff before.txt after.txt
set -eu
[ $# -ge 3 ] || { echo "Usage: vec-snapshot.sh KINDRED_VEC OUT_FILE ROOT..." >&2; exit 2; }
vec=$(realpath "$1"); out=$2; shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$@" -name '*.php' -type f | sort | tr '\n' '\0' |
    xargs -0 -P "${JOBS:-4}" -n 20 sh -c '
        vec=$1; work=$2; shift 2
        for f; do
            v=$(mktemp "$work/vec.XXXXXX")
            if "$vec" -o "$v" "$f" >/dev/null 2>&1; then
                echo "$(sha256sum <"$v" | cut -d" " -f1) $f"
            else
                echo "fail $f"
            fi
            rm -f "$v"
        done' sh "$vec" "$work" | sort -k2 >"$out"
