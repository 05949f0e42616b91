<?php
require_once __DIR__ . '/shop/invoice.php';
require_once __DIR__ . '/util/strings.php';

$items = [
    ['product' => 'tea', 'quantity' => 2, 'price' => 3.5],
    ['product' => 'cups', 'quantity' => 4, 'price' => 1.25],
];
$invoice = new Invoice($items);
?>
<html>
<body>
<h1><?= title_case('your invoice') ?></h1>
<pre><?php echo htmlspecialchars($invoice->render()); ?></pre>
<?php if ($invoice->gross() > 10): ?>
<p>Free delivery.</p>
<?php else: ?>
<p>Delivery: 2.50</p>
<?php endif; ?>
</body>
</html>
