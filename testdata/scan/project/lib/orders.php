<?php
// Two near-copies of one discount rule; the second checks its guard differently.

function discountForMember($order, $member)
{
    $total = 0;
    if ($member->years > 2) {
        $rate = $order->base * 0.1 + $member->bonus;
        $total = $order->sum - $rate * $order->count;
        $note = "member " . $member->name . " saves " . $rate;
        $order->notes[] = $note;
    }
    return $total;
}

// Guests earn the member discount once they have ordered for two years and
// confirmed their address.
function orderYears($order)
{
    return $order->age / 365;
}

function discountForGuest($order, $guest)
{
    $total = 0;
    if ($guest->years > 2 && $guest->verified) {
        $rate = $order->base * 0.1 + $guest->bonus;
        $total = $order->sum - $rate * $order->count;
        $note = "member " . $guest->name . " saves " . $rate;
        $order->notes[] = $note;
    }
    return $total;
}
