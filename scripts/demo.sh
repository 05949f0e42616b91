#!/bin/sh
# The main job on the bundled example project: kindred-vec over every PHP file
# of examples/, printing per file the counts the program reports. The vector
# files go to a temporary directory that is removed afterwards.
set -eu
bin=$1
examples=$(dirname "$0")/../examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$examples" -name '*.php' | sort | while read -r file; do
    name=${file#"$examples"/}
    vec="$work/$(echo "$name" | tr / _).vec"
    if ! "$bin/kindred-vec" -o "$vec" "$file" 2>"$work/log"; then
        echo "$name: kindred-vec failed:" >&2
        cat "$work/log" >&2
        exit 1
    fi
    echo "$name ($(wc -c <"$vec") bytes of vectors):"
    grep -E '^(Total counted terminals|# basic vectors|Total nodes|# vectors)' "$work/log" | sed 's/^/    /'
done
