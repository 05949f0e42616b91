<?php
// String helpers.

function keep_words(array $words, int $minLength): array
{
    $kept = [];
    foreach ($words as $word) {
        $word = trim($word);
        if ($word !== '' && strlen($word) >= $minLength) {
            $kept[] = strtolower($word);
        }
    }
    return $kept;
}

function title_case(string $text): string
{
    $parts = explode(' ', $text);
    for ($i = 0; $i < count($parts); $i++) {
        $parts[$i] = ucfirst(strtolower($parts[$i]));
    }
    return implode(' ', $parts);
}

function slug(string $text): string
{
    $text = preg_replace('/[^a-z0-9]+/', '-', strtolower($text));
    return trim($text, '-');
}
