<?php
// The same block three times: in the else branch of an if that sits in a
// loop, as the body of a while loop twenty lines further down, and in the
// else branch of a second if like the first.
function totals($items)
{
    $total = 0;
    $count = 0;
    foreach ($items as $item) {
        if ($item->price <= 10) {
            continue;
        } else {
            $total = $total + $item->price * $item->quantity;
            $count = $count + 1;
            $label = "item " . $count . ": " . $total;
            echo $label, "\n";
        }
    }
    return $total;
}

function unrelated($x)
{
    $y = $x * 2;
    $z = $y + 1;
    return $z;
}

function countdown($item, $n)
{
    $total = 0;
    $count = 0;
    while ($n-- > 0) {
        $total = $total + $item->price * $item->quantity;
        $count = $count + 1;
        $label = "item " . $count . ": " . $total;
        echo $label, "\n";
    }
    return $total;
}

function cheap($items)
{
    $total = 0;
    $count = 0;
    foreach ($items as $item) {
        if ($item->price <= 5) {
            continue;
        } else {
            $total = $total + $item->price * $item->quantity;
            $count = $count + 1;
            $label = "item " . $count . ": " . $total;
            echo $label, "\n";
        }
    }
    return $total;
}
