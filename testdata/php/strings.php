<?php
$name = 'world';
$list = ['a' => 1, 2, 3];
$obj = new stdClass;
echo "plain $ sign and {braces} and \$escaped and \"quotes\"\n";
echo "hello $name, {$list['a']} $list[0] $list[a] $list[-1] $obj->prop $obj?->prop";
echo "${name} ${list['a']} {$obj->method()->chain} $$name";
echo `ls $name`;
$text = <<<EOT
    Dear $name,
      {$list['a']} items at ${name}
    EOT;
$raw = <<<'RAW'
  nothing $here {$is} parsed
  RAW;
$quoted = <<<"Q"
Q;
printf(<<<A
  nested {$list[<<<B
  b
  B]}
  A . "\n", 'x');
$s = 'single \'quoted\' $not';
$b = b"binary $name";
