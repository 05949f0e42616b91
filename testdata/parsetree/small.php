<?php
function f($a) {
    return $a + 1;
}
echo f(2);
