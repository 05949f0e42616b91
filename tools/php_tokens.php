<?php
/* Run with short_open_tag on, as kindred scans. Prints PHP's own tokens of each file named on the command line, in the
 * form kindred-tokens compares with its scanner's: a line "== FILE" and then
 * one line "LINE KIND TEXT" per token, TEXT with \ and line breaks escaped.
 *
 * Where PHP 8 names or splits tokens differently from kindred's scanner, this
 * maps PHP's tokens onto kindred's:
 *  - white space, comments, open tags and close tags are not tokens (kindred
 *    makes "?>" the ';' it stands for, and drops it where a statement has
 *    just ended; its ';' tokens with the text "?>" are left out likewise);
 *  - "<?=" is T_ECHO, and the opening quote of a binary string b"..." is '"';
 *  - qualified names (T_NAME_QUALIFIED, T_NAME_FULLY_QUALIFIED,
 *    T_NAME_RELATIVE) are split into T_STRING, T_NS_SEPARATOR and T_NAMESPACE;
 *  - T_AMPERSAND_FOLLOWED_BY_VAR_OR_VARARG is '&' (the other ampersand keeps
 *    its name);
 *  - "::" is T_PAAMAYIM_NEKUDOTAYIM, which token_name() calls T_DOUBLE_COLON;
 *  - after __halt_compiler(); nothing is a token.
 */

const DROPPED = [T_WHITESPACE, T_COMMENT, T_DOC_COMMENT, T_OPEN_TAG, T_CLOSE_TAG];

function escaped(string $text): string {
    return strtr($text, ["\\" => "\\\\", "\n" => "\\n", "\r" => "\\r"]);
}

function emit(int $line, string $kind, string $text): void {
    echo $line, ' ', $kind, ' ', escaped($text), "\n";
}

function emitName(int $line, string $name): void {
    $parts = explode('\\', $name);
    foreach ($parts as $i => $part) {
        if ($i > 0) emit($line, 'T_NS_SEPARATOR', '\\');
        if ($part === '') continue;
        emit($line, $i === 0 && strtolower($part) === 'namespace' ? 'T_NAMESPACE' : 'T_STRING', $part);
    }
}

function emitFile(string $path): void {
    echo "== $path\n";
    $code = @file_get_contents($path);
    if ($code === false) return;
    $line = 1;
    $haltState = 0;
    foreach (token_get_all($code) as $token) {
        if (is_array($token)) {
            [$id, $text, $line] = $token;
        } else {
            [$id, $text] = [null, $token];
        }
        if ($haltState === 3) return;
        if ($id !== null && in_array($id, DROPPED, true)) {
            $line += substr_count($text, "\n");
            continue;
        }
        if ($id === T_HALT_COMPILER) $haltState = 1;
        elseif ($haltState > 0 && $text === ';') $haltState = 3;
        if ($id === null) {
            emit($line, "'" . (strcasecmp($text, 'b"') === 0 ? '"' : $text) . "'", $text);
        } elseif (in_array($id, [T_NAME_QUALIFIED, T_NAME_FULLY_QUALIFIED, T_NAME_RELATIVE], true)) {
            emitName($line, $text);
        } elseif ($id === T_OPEN_TAG_WITH_ECHO) {
            emit($line, 'T_ECHO', $text);
        } elseif ($id === T_AMPERSAND_FOLLOWED_BY_VAR_OR_VARARG) {
            emit($line, "'&'", $text);
        } elseif ($id === T_PAAMAYIM_NEKUDOTAYIM) {
            emit($line, 'T_PAAMAYIM_NEKUDOTAYIM', $text);
        } else {
            emit($line, token_name($id), $text);
        }
        $line += substr_count($text, "\n");
    }
}

// The files come from the command line, or one per line from standard input.
$paths = count($argv) > 1 ? array_slice($argv, 1) : file("php://stdin", FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES);
foreach ($paths as $path) emitFile($path);
