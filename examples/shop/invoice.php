<?php
// An invoice built from a cart's lines, with tax.

require_once __DIR__ . '/cart.php';

class Invoice
{
    private array $items;
    private float $taxRate;

    public function __construct(array $items, float $taxRate = 0.2)
    {
        $this->items = $items;
        $this->taxRate = $taxRate;
    }

    public function net(float $discount = 0.0): float
    {
        $sum = 0.0;
        foreach ($this->items as $item) {
            if ($item['price'] > 0) {
                $sum += $item['quantity'] * $item['price'];
            }
        }
        if ($discount > 0.0) {
            $sum = $sum * (1.0 - $discount);
        }
        return round($sum, 2);
    }

    public function gross(): float
    {
        return round($this->net() * (1.0 + $this->taxRate), 2);
    }

    public function render(): string
    {
        $out = sprintf("%-20s %8s %10s\n", 'product', 'quantity', 'price');
        foreach ($this->items as $item) {
            $out .= sprintf("%-20s %8d %10.2f\n", $item['product'], $item['quantity'], $item['price']);
        }
        return $out . sprintf("%-20s %19.2f\n", 'total', $this->gross());
    }
}
