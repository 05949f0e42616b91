<?php
function unfinished($a {
    return $a;
