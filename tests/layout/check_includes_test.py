#!/usr/bin/env python3
"""The layout check fails on an include across the lines, and only then."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"


def check(files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class CheckIncludesTest(unittest.TestCase):
    def test_includes_within_the_lines_pass(self):
        result = check({
            "kernel/database.h": '#include "common/hex_text.h"\n#include "host/host.h"\n',
            "common/hex_text.h": "#include <string>\n",
            "host/host.h": "",
            "cli/main.cpp": '#include "loader/image.h"\n#include "serve/graph_server.h"\n',
            "loader/image.h": '#include "kernel/database.h"\n#include "llvm/Object/ObjectFile.h"\n',
            "serve/graph_server.h": "",
        })
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_crossing_is_reported_with_its_line(self):
        cases = [
            ("kernel/host_state.cpp", "loader/image.h"),
            ("analysis/walk.cpp", "kernel/database.h"),
            ("common/text.cpp", "kernel/database.h"),
            ("loader/image.cpp", "matching/similarity.h"),
            ("viewer/picture.cpp", "serve/graph_server.h"),
            ("serve/routes.cpp", "cli/main.h"),
        ]
        for source, included in cases:
            with self.subTest(source=source, included=included):
                result = check({
                    source: f'#include <vector>\n#include "{included}"\n',
                    included: "",
                })
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{source}:2: ", result.stderr)
                self.assertIn(included, result.stderr)


if __name__ == "__main__":
    unittest.main()
