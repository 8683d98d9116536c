#!/usr/bin/env python3
"""The manual page says what the help says: every line of each command's
--help reads the same in the rendered page, and roff finds nothing wrong
with the page.

Run as: man_page_test.py QTRELL PAGE"""

import os
import re
import subprocess
import sys
import unittest

QTRELL, PAGE = sys.argv[1], sys.argv[2]


def output(*command: str) -> str:
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def commands() -> list[str]:
    listed = output(QTRELL, "--help").split("\nSubcommands:\n", 1)[1]
    return re.findall(r"^  ([a-z][a-z-]*) ", listed, re.MULTILINE)


class ManPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Plain text, no bold or underlining, wide enough for any line.
        rendered = subprocess.run(
            ["groff", "-man", "-ww", "-Tutf8", "-rLL=300n", "-P-cbou", PAGE],
            capture_output=True, text=True, check=True, env={**os.environ, "LC_ALL": "C.UTF-8"})
        cls.warnings = rendered.stderr
        cls.lines = {line.strip() for line in rendered.stdout.splitlines()}

    def test_roff_reads_the_page_without_a_warning(self):
        self.assertEqual(self.warnings, "")

    def test_every_command_is_in_the_page(self):
        self.assertGreater(len(commands()), 0)
        for command in commands():
            with self.subTest(command=command):
                self.assertIn(f"qtrell {command}", self.lines)

    def test_each_line_of_every_commands_help_reads_the_same(self):
        for command in commands():
            for line in output(QTRELL, command, "--help").splitlines():
                if line.strip():
                    with self.subTest(command=command, line=line):
                        self.assertIn(line.strip(), self.lines)

    def test_the_page_gives_the_version(self):
        version = output(QTRELL, "--version").strip()
        self.assertTrue(any(version in line for line in self.lines), version)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
