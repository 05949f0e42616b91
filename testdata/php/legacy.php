<?php
// PHP 4 and 5 forms that old code still holds.
class Legacy
{
    var $first = array(1, 2, 'k' => array());

    function Legacy(&$ref, $default = -1)
    {
        global $config, $$dynamic;
        static $calls = 0, $cache;
        $char = $this->first{0};
        $copy = (unset) $ref;
        $real = (real) $default;
        list($a, list($b, $c)) = $this->first;
        $x = &$this->first;
        if ($a and $b or !$c xor $d) {
            return isset($a, $b) && empty($c) ? @include_once 'x.php' : eval('return 1;');
        }
        for ($i = 0, $j = 10; $i < $j; $i++, $j--) continue;
        while (true) { break 1; }
        do { $calls++; } while ($calls < 3);
        exit();
    }
}
die;
