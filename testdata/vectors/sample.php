<?php
// A fixture of our own: two near-copies of one loop and some other shapes.

function sum_positive(array $values): int
{
    $total = 0;
    foreach ($values as $value) {
        if ($value > 0) {
            $total += $value;
        }
    }
    return $total;
}

function sum_even(array $numbers): int
{
    $sum = 0;
    foreach ($numbers as $number) {
        if ($number % 2 == 0) {
            $sum += $number;
        }
    }
    return $sum;
}

class Counter
{
    private $counts = array();

    public function count($key, $by = 1)
    {
        if (!isset($this->counts[$key])) {
            $this->counts[$key] = 0;
        }
        $this->counts[$key] += $by;
        return $this->counts[$key];
    }

    public function top($n)
    {
        $copy = $this->counts;
        arsort($copy);
        $result = array();
        while (count($result) < $n && count($copy) > 0) {
            $key = key($copy);
            $result[$key] = array_shift($copy);
        }
        switch ($n) {
            case 0:
                return array();
            default:
                return $result;
        }
    }
}
