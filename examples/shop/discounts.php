<?php
// Discounts for members and for guests. The guest rule was copied from the
// member rule and then changed: it also asks for a verified address.

function memberDiscount($order, $member)
{
    $total = $order->sum;
    if ($member->years > 2) {
        $rate = $order->base * 0.1 + $member->bonus;
        $total = $order->sum - $rate * $order->count;
        $note = "member " . $member->name . " saves " . $rate;
        $order->notes[] = $note;
    }
    return $total;
}

// How long a guest has been ordering, in years.
function guestYears($guest)
{
    $days = (time() - $guest->firstOrder) / 86400;
    return floor($days / 365);
}

function guestDiscount($order, $guest)
{
    $total = $order->sum;
    if ($guest->years > 2 && $guest->verified) {
        $rate = $order->base * 0.1 + $guest->bonus;
        $total = $order->sum - $rate * $order->count;
        $note = "member " . $guest->name . " saves " . $rate;
        $order->notes[] = $note;
    }
    return $total;
}
