#!/bin/sh
# php-conformance.sh [BIN]: parses every test program of PHP 8.2's own test
# suite that `php -l` accepts with kindred's parser, and compares kindred's
# tokens of each with PHP's tokenizer (kindred-tokens --compare).
#
# The suite comes from Debian's php8.2 source package, fetched once into a
# cache outside the repository (KINDRED_PHP_SRC, default
# ~/.cache/kindred/php8.2-src); nothing of it is ever committed. Fetching
# needs root the first time: it adds a deb-src entry for the archive and
# suites the machine's apt sources already use.
#
# Prints the files that fail to parse and the tokenizer's differences, then
# one summary line; exits 0 when every accepted file parses and no file's
# tokens differ, 1 otherwise, 2 when the suite cannot be fetched.
set -eu

bin=${1:-build/bin}
cache=${KINDRED_PHP_SRC:-${XDG_CACHE_HOME:-$HOME/.cache}/kindred/php8.2-src}
jobs=${JOBS:-4}
sources=/etc/apt/sources.list.d/debian.sources
src_entry=/etc/apt/sources.list.d/kindred-deb-src.sources

die() { echo "php-conformance: $*" >&2; exit 2; }

for program in kindred-tree kindred-tokens; do
    [ -x "$bin/$program" ] || die "$bin/$program is missing; run make first"
done
command -v php >/dev/null 2>&1 || die "php is not installed (apt-get install php-cli)"
bin=$(cd "$bin" && pwd)

# The deb-src twin of every deb entry of the machine's sources (same archive,
# suites and components), unless some deb-src entry already exists.
add_source_entry() {
    grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && return 0
    grep -qs '^deb-src ' /etc/apt/sources.list && return 0
    [ -r "$sources" ] || die "no $sources to take the archive from"
    [ "$(id -u)" = 0 ] || die "adding a deb-src entry needs root"
    sed 's/^Types: *deb$/Types: deb-src/' "$sources" >"$src_entry"
    apt-get -o DPkg::Lock::Timeout=600 update -q >&2 || die "apt-get update failed"
}

# The newest version first; a mirror may list a version it no longer holds,
# so older ones are tried in turn.
download_source() {
    for version in $(apt-cache showsrc php8.2 | sed -n 's/^Version: //p' | sort -rV); do
        (cd "$cache/download" &&
            apt-get -o DPkg::Lock::Timeout=600 source --download-only -q "php8.2=$version" >&2) && return 0
        rm -f "$cache"/download/*
    done
    return 1
}

fetch_suite() {
    [ -d "$cache/tests" ] && return 0
    mkdir -p "$cache/download"
    if ! ls "$cache"/download/php8.2_*.orig.tar.xz >/dev/null 2>&1; then
        add_source_entry
        download_source || die "apt-get source php8.2 failed for every version the archive lists"
    fi
    rm -rf "$cache/unpack"
    mkdir -p "$cache/unpack"
    for tarball in "$cache"/download/php8.2_*.orig.tar.xz; do
        tar -xf "$tarball" -C "$cache/unpack" --wildcards '*.phpt'
    done
    mv "$cache/unpack" "$cache/tests"
}

# Writes each .phpt file's --FILE-- section as a .php file of the same path
# under programs/.
extract_programs() {
    [ -f "$cache/programs.list" ] && return 0
    rm -rf "$cache/programs"
    (cd "$cache/tests" && find . -name '*.phpt' -type f | sort) | while IFS= read -r test; do
        out="$cache/programs/${test%.phpt}.php"
        mkdir -p "$(dirname "$out")"
        awk '/^--FILE--\r?$/ { inside = 1; next }
             inside && /^--[A-Z_]+--\r?$/ { exit }
             inside { print }' "$cache/tests/$test" >"$out"
        [ -s "$out" ] || rm -f "$out"
    done
    (cd "$cache/programs" && find . -name '*.php' -type f | sort) >"$cache/programs.list.tmp"
    mv "$cache/programs.list.tmp" "$cache/programs.list"
}

# The programs php -l accepts, as absolute paths.
select_accepted() {
    [ -f "$cache/accepted.list" ] && return 0
    (cd "$cache/programs" &&
        tr '\n' '\0' <"$cache/programs.list" |
        xargs -0 -P "$jobs" -n 50 sh -c 'for f; do php -n -l "$f" >/dev/null 2>&1 && echo "$PWD/${f#./}"; done; true' sh |
        sort) >"$cache/accepted.list.tmp"
    mv "$cache/accepted.list.tmp" "$cache/accepted.list"
}

fetch_suite
extract_programs
select_accepted

report=$cache/report
mkdir -p "$report"
accepted=$(wc -l <"$cache/accepted.list")
tr '\n' '\0' <"$cache/accepted.list" |
    xargs -0 -P "$jobs" -n 200 "$bin/kindred-tree" --check >/dev/null 2>"$report/parse.err" || true
parse_failures=$(grep -c . "$report/parse.err" || true)
"$bin/kindred-tokens" --compare --list "$cache/accepted.list" >"$report/tokens.out" 2>"$report/tokens.err" || true
token_differences=$(grep -c . "$report/tokens.out" || true)

cat "$report/parse.err" "$report/tokens.out"
echo "php-conformance: $accepted files php accepts; $parse_failures do not parse; $token_differences differ from PHP's tokens"
[ "$parse_failures" = 0 ] && [ "$token_differences" = 0 ]
