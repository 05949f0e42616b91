<?php
/* Parses every file named on standard input (one path a line) with PHP's own
 * parser, token_get_all($code, TOKEN_PARSE), in this one process, and prints
 * "files BYTES SECONDS": how many bytes it read and parsed, in how long. */
$paths = file('php://stdin', FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES);
$bytes = 0;
$start = hrtime(true);
foreach ($paths as $path) {
    $code = file_get_contents($path);
    if ($code === false) continue;
    $bytes += strlen($code);
    try {
        token_get_all($code, TOKEN_PARSE);
    } catch (ParseError $e) {
    }
}
printf("files %d %.6f\n", $bytes, (hrtime(true) - $start) / 1e9);
