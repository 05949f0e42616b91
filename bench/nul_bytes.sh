#!/bin/sh
# nul_bytes.sh [BIN]: kindred-vec on a file of one million NUL bytes (PHP reads
# it as one inline-HTML token). Target: under 1 s and under 50 MB. Prints the
# time and peak memory of each of three runs; exits 1 when the median misses.
set -eu
bin=${1:-build/bin}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c 1000000 /dev/zero >"$dir/nul.php"
for run in 1 2 3; do
    /usr/bin/time -f "%e %M" "$bin/kindred-vec" -o "$dir/nul.vec" "$dir/nul.php" 2>&1 >/dev/null | tail -1
done | sort -n | sed -n 2p | {
    read -r seconds kilobytes
    echo "nul_bytes: one million NUL bytes: median $seconds s, $((kilobytes / 1024)) MB peak (targets: 1 s, 50 MB)"
    awk -v s="$seconds" -v k="$kilobytes" 'BEGIN { exit !(s < 1 && k < 50 * 1024) }'
}
