#!/usr/bin/env python3
"""Writes the PHP files the kindred-vec memory benchmark runs on into DIR:
nested ifs (2,500 and 10,000 levels), 100,000 statements, 10 MB and 50 MB of
functions. Each file is the same on every run."""
import os
import sys


def nested_ifs(levels):
    return "<?php\n" + "if ($a) {\n" * levels + "$b = $a + 1;\n" + "}\n" * levels


def statements(count):
    return "<?php\n" + "".join(f"$total = $total + $items[{i % 97}] * 2;\n" for i in range(count))


FUNCTION = """function f{n}($items, $limit) {{
    $total = 0;
    foreach ($items as $key => $item) {{
        if ($item > $limit) {{
            $total += $item * {n};
        }} else {{
            $total -= $key;
        }}
    }}
    return $total;
}}
"""


def functions(size):
    parts, length, n = ["<?php\n"], 6, 0
    while length < size:
        text = FUNCTION.format(n=n)
        parts.append(text)
        length += len(text)
        n += 1
    return "".join(parts)


CASES = {
    "nested-2500.php": lambda: nested_ifs(2500),
    "nested-10000.php": lambda: nested_ifs(10000),
    "statements-100000.php": lambda: statements(100000),
    "functions-10mb.php": lambda: functions(10_000_000),
    "functions-50mb.php": lambda: functions(50_000_000),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "memory-cases"
    os.makedirs(folder, exist_ok=True)
    for name, make in CASES.items():
        with open(os.path.join(folder, name), "w") as out:
            out.write(make())
        print(os.path.join(folder, name))


if __name__ == "__main__":
    main()
