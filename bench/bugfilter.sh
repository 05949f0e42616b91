#!/bin/sh
# kindred-bugs on a cluster of 50 clones spread over 10 files of WordPress,
# beside the time to parse those 10 files once.
#   bench/bugfilter.sh [BUILD_DIR]    (default: build; run `make` first)
set -eu
build=${1:-build}
wp=${WORDPRESS:-/usr/share/wordpress}
[ -d "$wp/wp-includes" ] || wp=/work/corpus/x/usr/share/wordpress
inc=$wp/wp-includes
exec "$build/bench/bugfilter_bench" 5 \
    "$inc/formatting.php" "$inc/post.php" "$inc/functions.php" "$inc/media.php" \
    "$inc/taxonomy.php" "$inc/user.php" "$inc/link-template.php" "$inc/class-wp-query.php" \
    "$inc/comment.php" "$inc/option.php"
