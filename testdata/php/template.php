<!DOCTYPE html>
<html>
<?php if ($items): ?>
  <ul>
  <?php foreach ($items as $i => $item): ?>
    <li class="<?= $i % 2 ? 'odd' : 'even' ?>"><?php echo htmlspecialchars($item); ?></li>
  <?php endforeach; ?>
  </ul>
<?php elseif ($empty): ?>
  <p>empty</p>
<?php else: ?>
  <p><? echo 'short tag' ?></p>
<?php endif ?>
<?php // a comment ending at the tag ?> <b>after</b>
<?php switch ($mode): ?>
<?php case 1: ?>one<?php break; ?>
<?php default: ?>other
<?php endswitch; ?>
</html>
<?php
__halt_compiler();
binary data ) ( that is not PHP <?php
