#!/bin/sh
# Makes sure the build tools kindred needs are present. As root, missing ones are
# installed with apt-get; otherwise the missing Debian packages are named and the
# script fails, so `make` stops with a clear message instead of a confusing one.
#
#   ensure-tools.sh [SET]: what one make target needs, and no more
#     release  the programs alone (make release, install, demo)
#     deb      those and dpkg-shlibdeps (make deb)
#     build    those and GoogleTest, for the tests' build (make)
#     test     those and what the tests run with (make test, make sanitize;
#              the default)
#     fuzz     the build's and clang's libFuzzer (make fuzz)
#     java-bench  the build's, javac and the JDK's library sources
#              (make java-conformance)
#   Every set also fetches the Java grammar's generated source into .tools/
#   (scripts/fetch-grammar.sh).
set -u
set=${1:-test}

missing=""
need() { # need PACKAGE TEST...: the package is missing when the test fails
    pkg=$1; shift
    "$@" >/dev/null 2>&1 || missing="$missing $pkg"
}
have() { command -v "$1"; }
have_header() { [ -f "/usr/include/$1" ]; }
have_gtest() {
    for dir in /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib /usr/local/lib; do
        [ -f "$dir/cmake/GTest/GTestConfig.cmake" ] && return 0
    done
    return 1
}

need cmake have cmake
need g++ have g++
need make have make
need bison have bison
need flex have flex
# report.json is read back (--baseline) with nlohmann's JSON library.
need nlohmann-json3-dev have_header nlohmann/json.hpp
# The Java front end parses with tree-sitter; the grammar's generated source
# comes from npm (scripts/fetch-grammar.sh, once the packages are here).
need libtree-sitter-dev have_header tree_sitter/api.h

case $set in
release) ;;
deb) need dpkg-dev have dpkg-shlibdeps ;;
build | test | fuzz) need libgtest-dev have_gtest ;;
java-bench)
    need libgtest-dev have_gtest
    need openjdk-17-jdk-headless have javac
    need openjdk-17-source test -f /usr/lib/jvm/openjdk-17/lib/src.zip
    ;;
*) echo "kindred: ensure-tools.sh: unknown set '$set' (release, deb, build, test, fuzz or java-bench)" >&2; exit 2 ;;
esac

# One test validates report.sarif with Microsoft's SARIF multitool under
# GitHub's rules, as code scanning would read it. It comes from npm into
# .tools/ (ignored by git), never globally; without npm the test is skipped.
ensure_sarif_multitool() {
    have npm >/dev/null || return 0
    tools="$(cd "$(dirname "$0")/.." && pwd)/.tools"
    [ -x "$tools/node_modules/.bin/sarif-multitool" ] && return 0
    echo "kindred: installing @microsoft/sarif-multitool into $tools with npm" >&2
    npm install --prefix "$tools" --no-audit --no-fund --loglevel=error @microsoft/sarif-multitool@5.7.0 >&2 ||
        echo "kindred: npm could not install @microsoft/sarif-multitool; the SARIF validation test will fail" >&2
}
if [ "$set" = test ]; then
    # The Dask driver of `kindred scan --scheduler` and its cluster tests, for
    # Debian's own interpreter (another python3 on the PATH may not see it).
    need python3-distributed /usr/bin/python3 -c "import distributed"
    ensure_sarif_multitool
fi
if [ "$set" = fuzz ]; then
    need clang-14 have clang++-14
    need libclang-rt-14-dev test -n "$(find /usr/lib/llvm-14/lib/clang -name 'libclang_rt.fuzzer-*.a' 2>/dev/null)"
fi

fetch_java_grammar() {
    "$(dirname "$0")/fetch-grammar.sh" java && "$(dirname "$0")/fetch-grammar.sh" c
}

[ -z "$missing" ] && { fetch_java_grammar; exit; }

if [ "$(id -u)" != 0 ]; then
    echo "kindred: missing build tools; install the Debian packages:$missing" >&2
    echo "kindred: for example: sudo apt-get install$missing" >&2
    exit 1
fi
echo "kindred: installing missing build tools with apt-get:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >&2 && apt-get -o DPkg::Lock::Timeout=600 install -y -q $missing >&2 || {
    echo "kindred: apt-get could not install:$missing" >&2
    exit 1
}
fetch_java_grammar
