<?php
if ($a {
