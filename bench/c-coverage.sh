#!/bin/sh
# c-coverage.sh [BUILD]: the C front end on real C. Fetches the Debian
# sources of sqlite3, curl, redis, git, lua5.4 and zlib (apt-get source
# through a sources list of the script's own, unpacked once into
# build/c-corpus), then reports
#  - the share of .c and .h files read with no part skipped;
#  - the share of the function definitions universal-ctags lists that the
#    load read as function definitions with the same name on the same first
#    line, and with the same last line too;
#  - the load's time on one thread beside gcc -fsyntax-only on the same
#    preprocessed files (zlib's and Lua's sources, gcc -E -P), gcc's time
#    counting its process start and its parse of every header.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
bench="$build/bench/c-parse-bench"
die() { echo "c-coverage.sh: $*" >&2; exit 1; }
[ -x "$bench" ] || die "no $bench (make first)"
command -v ctags >/dev/null || die "universal-ctags is missing (apt-get install universal-ctags)"
work="$build/c-corpus"
mkdir -p "$work"

if [ ! -f "$work/.unpacked" ]; then
    rm -rf "$work/src" "$work/lists"
    mkdir -p "$work/lists/partial" "$work/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
        > "$work/sources.list"
    set -- -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null \
        -o Dir::State::Lists="$work/lists"
    (cd "$work" && apt-get "$@" update -q >/dev/null &&
        apt-get "$@" source --download-only -q sqlite3 curl redis git lua5.4 zlib >/dev/null 2>&1) ||
        die "apt-get source failed"
    for tarball in "$work"/*.orig.tar.*; do
        case $tarball in *.asc|*-www.*) continue ;; esac
        project=$(basename "$tarball"); project=${project%%_*}
        mkdir -p "$work/src/$project"
        tar -xf "$tarball" -C "$work/src/$project"
    done
    touch "$work/.unpacked"
fi

cd "$work"
find src/ -name '*.[ch]' | LC_ALL=C sort > files.txt
echo "== coverage ($(wc -l < files.txt) files)"
"$bench" --functions functions.txt files.txt > load.txt 2> skipped.txt
cat load.txt
ctags --languages=C --langmap=C:.c.h --kinds-C=f --fields=+ne -o ctags.txt -L files.txt 2>/dev/null
python3 - ctags.txt functions.txt load.txt <<'PY'
import sys, collections
tags = {}
for l in open(sys.argv[1], errors='replace'):
    if l.startswith('!'): continue
    p = l.rstrip('\n').split('\t')
    f = dict(x.split(':', 1) for x in p[3:] if ':' in x)
    if 'line' in f: tags[(p[1], p[0], int(f['line']))] = int(f.get('end', 0))
ours = {}
for l in open(sys.argv[2], errors='replace'):
    path, name, line, end = l.rstrip('\n').split('\t')
    ours[(path, name, int(line))] = int(end)
load = dict(l.split() for l in open(sys.argv[3]))
files, lossy = int(load['files']), int(load['with_parts_skipped']) + int(load['failed'])
same = [t for t in tags if t in ours]
ends = [t for t in same if tags[t] in (0, ours[t])]
print("files_read_whole %.2f%%" % (100 * (files - lossy) / files))
print("ctags_functions %d" % len(tags))
print("functions_same_first_line %.2f%%" % (100 * len(same) / len(tags)))
print("functions_same_lines %.2f%%" % (100 * len(ends) / len(tags)))
missing = collections.Counter(t[0].split('/')[1] for t in tags if t not in ours)
print("functions_missed_by_project", dict(sorted(missing.items())))
PY

echo "== speed (one thread; gcc -fsyntax-only on the same preprocessed files)"
rm -rf preprocessed
mkdir -p preprocessed
for source in src/zlib/*/*.c src/lua5.4/*/src/*.c; do
    gcc -E -P -DLUA_USE_LINUX -I"$(dirname "$source")" "$source" \
        -o "preprocessed/$(echo "$source" | tr / _).i" 2>/dev/null || rm -f "preprocessed/$(echo "$source" | tr / _).i"
done
ls preprocessed/*.i > preprocessed.txt
start=$(date +%s.%N)
while read -r file; do gcc -fsyntax-only -w "$file"; done < preprocessed.txt
end=$(date +%s.%N)
"$bench" preprocessed.txt 2>/dev/null > preprocessed-load.txt
python3 - "$start" "$end" preprocessed-load.txt <<'PY'
import sys
gcc = float(sys.argv[2]) - float(sys.argv[1])
load = dict(l.split() for l in open(sys.argv[3]))
ours = float(load['seconds'])
print("files %s, %.1f MB" % (load['files'], int(load['bytes']) / 1e6))
print("gcc_fsyntax_only_seconds %.3f (a process a file, headers included)" % gcc)
print("kindred_c_load_seconds %.3f" % ours)
print("speed_vs_gcc %.2fx" % (gcc / ours))
PY
