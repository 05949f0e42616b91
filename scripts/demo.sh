#!/bin/sh
# The main job on the bundled example project: kindred scan over examples/
# (its PHP, its Java and its C), into kindred-out/. Its console is what a first look wants: the suspicious
# classes with why each is suspicious, the summary, and where the report is.
set -eu
bin=$1
cd "$(dirname "$0")/.."
exec "$bin/kindred" scan --ext .php,.java,.c,.h -o kindred-out examples
