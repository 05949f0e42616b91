<?php
// List helpers.

function keep_numbers(array $values, int $minimum): array
{
    $result = [];
    foreach ($values as $value) {
        $value = trim($value);
        if ($value !== '' && intval($value) >= $minimum) {
            $result[] = intval($value);
        }
    }
    return $result;
}

function chunked(array $values, int $size): array
{
    $chunks = [];
    $current = [];
    foreach ($values as $value) {
        $current[] = $value;
        if (count($current) === $size) {
            $chunks[] = $current;
            $current = [];
        }
    }
    if ($current !== []) {
        $chunks[] = $current;
    }
    return $chunks;
}
