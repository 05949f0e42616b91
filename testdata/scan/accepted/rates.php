<?php
// Two rate tables kept apart on purpose: the guests' is marked, so the
// scan reports the pair as accepted.

function memberRates(array $orders): array
{
    $rates = [];
    foreach ($orders as $order) {
        $rate = $order->base * 0.1 + $order->bonus;
        if ($order->count > 3) {
            $rate = $rate * 2 - $order->discount;
        }
        $rates[$order->id] = round($rate, 2);
    }
    return $rates;
}

// kindred-ignore: guest rates follow their own contract
function guestRates(array $orders): array
{
    $rates = [];
    foreach ($orders as $order) {
        $rate = $order->base * 0.1 + $order->bonus;
        if ($order->count > 5) {
            $rate = $rate * 2 - $order->discount;
        }
        $rates[$order->id] = round($rate, 2);
    }
    return $rates;
}
