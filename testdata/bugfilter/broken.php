<?php
if ($a > {
    $x = 1;
