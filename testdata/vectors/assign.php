<?php
$a = $b;
