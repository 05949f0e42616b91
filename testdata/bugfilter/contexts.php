<?php
// Each marker assignment sits in one kind of context; the tests find it by
// its variable name.
$atTopLevel = 1;
if ($a > 1) {
    $inIf = 1;
} elseif ($b == 2) {
    $inElseif = 1;
} else {
    $inElse = 1;
}
if ($a > 1):
    $inColonIf = 1;
elseif ($b == 2):
    $inColonElseif = 1;
endif;
while ($c < 3) {
    $inWhile = 1;
}
do {
    $inDo = 1;
} while ($d != 4);
for ($i = 0; $i < 5; $i++) {
    $inFor = 1;
}
for ($i = 0, $j = 0; $i < 5, $j < 6; $i++) {
    $inForWithTwoTests = 1;
}
for (;;) {
    $inEndlessFor = 1;
}
switch ($e) {
    case 1:
        $inSwitch = 1;
        break;
}
foreach ($list as $item) {
    $inForeach = 1;
}
try {
    $inTry = 1;
} catch (Exception $x) {
    $inCatch = 1;
} catch (Error $y) {
    $inSecondCatch = 1;
}
function f()
{
    $inFunction = 1;
}
function g()
{
    $inOtherFunction = 1;
}
class C
{
    public function m()
    {
        $inMethod = 1;
    }
}
{
    $inBlock = 1;
}
while ($k) {
    if ($m) {
        $ifInLoop = 1;
    }
}
if ($w) { $wholeIf = 1; }
if (($p && $q)) {
    $underParentheses = 1;
}
if (!$n) {
    $underNegation = 1;
}
if (isset($s)) {
    $underIsset = 1;
}
