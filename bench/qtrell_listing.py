"""What the benchmarks read from qtrell: a command's output, and the
functions `qtrell functions` lists."""

import subprocess


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def functions(qtrell, path):
    """start -> name, from `qtrell functions`."""
    listed = {}
    for line in run([qtrell, "functions", path]).splitlines():
        start, _end, name = line.split(" ", 2)
        listed[start] = name
    return listed
