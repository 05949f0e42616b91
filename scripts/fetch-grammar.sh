#!/bin/sh
# fetch-grammar.sh NAME [CACHE]: puts the generated C source of one
# tree-sitter grammar (its src/parser.c, any scanner.c, and their headers)
# into CACHE/tree-sitter-NAME-VERSION, by default under .tools/ of the
# repository (ignored by git). Each grammar comes from the npm registry at
# one pinned version whose tables Debian's libtree-sitter reads (ABI 14),
# and its tarball is checked against the registry's sha512 integrity before
# anything is unpacked. Nothing is fetched when the cache already holds the
# checked sources. `fetch-grammar.sh --dir NAME` prints where they go.
set -eu

die() { echo "kindred: $*" >&2; exit 1; }

# One row per grammar: name, version, integrity.
row() {
    case $1 in
        java) echo "0.23.5 sha512-Yju7oQ0Xx7GcUT01mUglPP+bYfvqjNCGdxqigTnew9nLGoII42PNVP3bHrYeMxswiCRM0yubWmN5qk+zsg0zMA==" ;;
        c) echo "0.23.4 sha512-hp3xYuWbuTBanHEwrAxOBhDjdwiD1k3u2XpVmpFk5GdJJj7N2jrcF45hYrZPcwuAjNXdL01YFG7TSLdmPi2lyg==" ;;
        *) die "fetch-grammar.sh: no grammar named '$1'" ;;
    esac
}

print_dir=no
if [ "${1:-}" = --dir ]; then print_dir=yes; shift; fi
[ $# -ge 1 ] || die "usage: fetch-grammar.sh [--dir] NAME [CACHE]"
name=$1
set -- $(row "$name") "${2:-"$(cd "$(dirname "$0")/.." && pwd)/.tools"}"
version=$1 integrity=$2 cache=$3
target="$cache/tree-sitter-$name-$version"
if [ $print_dir = yes ]; then echo "$target"; exit 0; fi
[ -f "$target/src/parser.c" ] && [ -f "$target/src/tree_sitter/parser.h" ] && exit 0

url=https://registry.npmjs.org/tree-sitter-$name/-/tree-sitter-$name-$version.tgz
mkdir -p "$cache"
work=$(mktemp -d "$cache/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "kindred: fetching tree-sitter-$name $version from the npm registry into $target" >&2
if command -v curl >/dev/null; then
    curl -fsSL --retry 3 -o "$work/package.tgz" "$url" || die "cannot fetch $url"
else
    /usr/bin/python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' \
        "$url" "$work/package.tgz" || die "cannot fetch $url"
fi
actual=sha512-$(/usr/bin/python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$work/package.tgz")
[ "$actual" = "$integrity" ] || die "tree-sitter-$name $version: integrity $actual, expected $integrity"
tar -xzf "$work/package.tgz" -C "$work" package/src package/LICENSE ||
    die "tree-sitter-$name $version: the package lacks its generated parser"
[ -f "$work/package/src/parser.c" ] || die "tree-sitter-$name $version: the package lacks its generated parser"
rm -rf "$target"
mkdir -p "$target"
mv "$work/package/src" "$work/package/LICENSE" "$target/"
