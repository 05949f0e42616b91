#!/bin/sh
# fetch-java-grammar.sh [CACHE]: puts the generated C source of the Java
# grammar (tree-sitter-java's src/parser.c and its header) into CACHE, by
# default .tools/ of the repository (ignored by git). The package comes from
# the npm registry at one pinned version whose tables Debian's libtree-sitter
# reads (ABI 14), and its tarball is checked against the registry's sha512
# integrity before anything is unpacked. Nothing is fetched when the cache
# already holds the checked sources.
set -eu

version=0.23.5
integrity=sha512-Yju7oQ0Xx7GcUT01mUglPP+bYfvqjNCGdxqigTnew9nLGoII42PNVP3bHrYeMxswiCRM0yubWmN5qk+zsg0zMA==
url=https://registry.npmjs.org/tree-sitter-java/-/tree-sitter-java-$version.tgz

cache=${1:-"$(cd "$(dirname "$0")/.." && pwd)/.tools"}
target="$cache/tree-sitter-java-$version"
[ -f "$target/src/parser.c" ] && [ -f "$target/src/tree_sitter/parser.h" ] && exit 0

die() { echo "kindred: $*" >&2; exit 1; }
mkdir -p "$cache"
work=$(mktemp -d "$cache/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "kindred: fetching tree-sitter-java $version from the npm registry into $target" >&2
if command -v curl >/dev/null; then
    curl -fsSL --retry 3 -o "$work/package.tgz" "$url" || die "cannot fetch $url"
else
    /usr/bin/python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' \
        "$url" "$work/package.tgz" || die "cannot fetch $url"
fi
actual=sha512-$(/usr/bin/python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$work/package.tgz")
[ "$actual" = "$integrity" ] || die "tree-sitter-java $version: integrity $actual, expected $integrity"
tar -xzf "$work/package.tgz" -C "$work" package/src/parser.c package/src/tree_sitter/parser.h package/LICENSE ||
    die "tree-sitter-java $version: the package lacks its generated parser"
rm -rf "$target"
mkdir -p "$target"
mv "$work/package/src" "$work/package/LICENSE" "$target/"
