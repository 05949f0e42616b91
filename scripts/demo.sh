#!/bin/sh
# The main job on the bundled example: for now the size bands for distance 2.5
# over fragment sizes 30 to 100.
set -eu
bin=$1
echo "bandsplit 2.5 30 100:"
"$bin/bandsplit" 2.5 30 100
