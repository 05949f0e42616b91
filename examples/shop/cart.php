<?php
// A shopping cart: lines of product, quantity and unit price.

class Cart
{
    private array $lines = [];

    public function add(string $product, int $quantity, float $price): void
    {
        if ($quantity <= 0) {
            throw new InvalidArgumentException("quantity must be positive: $quantity");
        }
        foreach ($this->lines as $index => $line) {
            if ($line['product'] === $product) {
                $this->lines[$index]['quantity'] += $quantity;
                return;
            }
        }
        $this->lines[] = ['product' => $product, 'quantity' => $quantity, 'price' => $price];
    }

    public function remove(string $product): bool
    {
        foreach ($this->lines as $index => $line) {
            if ($line['product'] === $product) {
                unset($this->lines[$index]);
                return true;
            }
        }
        return false;
    }

    public function total(float $discount = 0.0): float
    {
        $sum = 0.0;
        foreach ($this->lines as $line) {
            if ($line['quantity'] > 0) {
                $sum += $line['quantity'] * $line['price'];
            }
        }
        if ($discount > 0.0) {
            $sum = $sum * (1.0 - $discount);
        }
        return round($sum, 2);
    }
}
