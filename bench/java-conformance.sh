#!/bin/sh
# java-conformance.sh [BUILD]: the Java front end against javac's own parser
# on the JDK's library sources (openjdk-17-source's src.zip, every module),
# then on the Java projects Debian ships as source (guava, commons-io,
# commons-collections4, junit5, antlr4: `apt-get source` through a sources
# list of this script's own, so that the machine's apt set-up is untouched).
# javac 17 (JavacTask.parse()) decides which files are Java; of those, the
# share the front end parses is printed, with both parsers' seconds for the
# same files in the same run (each warmed up by a first pass, one thread for
# ours) and the tree's bytes per source byte. The files the front end fails
# on are left in BUILD/bench/java-failures-CORPUS.txt.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
die() { echo "java-conformance: $*" >&2; exit 2; }

"$root/scripts/ensure-tools.sh" java-bench || die "javac or the JDK's sources are missing"
java=/usr/lib/jvm/java-17-openjdk-amd64/bin/java
[ -x "$java" ] || java=java
bench="$build/bench/java-parse-bench"
[ -x "$bench" ] || die "build $bench first (make)"

work="$build/bench/java-conformance"
sources="$work/jdk-src"
if [ ! -f "$sources/.unpacked" ]; then
    rm -rf "$sources"
    mkdir -p "$sources"
    unzip -q /usr/lib/jvm/openjdk-17/lib/src.zip -d "$sources"
    touch "$sources/.unpacked"
fi
find "$sources" -name '*.java' | sort > "$work/jdk.txt"

# The Debian projects' upstream tarballs, unpacked once.
debian="$work/debian"
if [ ! -f "$debian/.unpacked" ]; then
    rm -rf "$debian"
    mkdir -p "$debian/lists/partial" "$debian/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
        > "$debian/sources.list"
    set -- -o Dir::Etc::SourceList="$debian/sources.list" -o Dir::Etc::SourceParts=/dev/null \
        -o Dir::State::Lists="$debian/lists"
    (cd "$debian" && apt-get "$@" update -q >/dev/null &&
        apt-get "$@" source --download-only -q guava-libraries commons-io libcommons-collections4-java junit5 antlr4 \
        >/dev/null 2>&1) || die "apt-get source failed"
    for tarball in "$debian"/*.orig.tar.*; do
        project=$(basename "$tarball"); project=${project%%_*}
        mkdir -p "$debian/src/$project"
        tar -xf "$tarball" -C "$debian/src/$project"
    done
    touch "$debian/.unpacked"
fi
find "$debian/src" -name '*.java' | sort > "$work/debian.txt"

for corpus in jdk debian; do
    echo "== $corpus"
    "$java" "$root/bench/JavacParse.java" "$work/$corpus.txt" "$work/$corpus-accepted.txt" > "$work/javac.txt"
    "$bench" --failures "$build/bench/java-failures-$corpus.txt" "$work/$corpus-accepted.txt" > "$work/ours.txt"
    cat "$work/javac.txt" "$work/ours.txt"
    awk '{ v[$1] = $2 } END {
        printf "parsed_share_of_javac_accepted %.4f%%\n", 100 * (v["files"] - v["failed"]) / v["files"]
        printf "speed_ratio_javac_over_ours %.2f (above 1: javac is faster)\n", v["seconds"] / v["javac_seconds"]
    }' "$work/javac.txt" "$work/ours.txt"
done
