#!/usr/bin/env python3
"""Fails when a source includes one of our headers across the layout's lines.

Each top folder is one role; this table says whose headers it may include.
The plug-in knows nothing of the stand-in host, the kernel knows nothing of
what reads binaries or uses its answers, and only cli/ knows every folder.
Tests, benchmarks, fuzz targets and examples may include anything.
"""

import pathlib
import re
import sys

PLUG_IN = {"host", "plugin", "analysis", "graph"}

ALLOWED = {
    "host": {"host"},
    "plugin": PLUG_IN,
    "analysis": PLUG_IN,
    "graph": PLUG_IN,
    "common": {"common"},
    # The kernel loads the plug-in through its descriptor (plugin/plugin.h).
    "kernel": {"common", "host", "kernel", "plugin"},
    "loader": {"common", "host", "kernel", "loader"},
    "matching": PLUG_IN | {"common", "kernel", "loader", "matching"},
    "index": PLUG_IN | {"common", "kernel", "loader", "matching", "index"},
    "viewer": {"common", "viewer"},
    "serve": PLUG_IN | {"common", "kernel", "loader", "matching", "viewer", "serve"},
    # The stand-in kernel module builds the kernel and the plug-in's sources.
    "windows": {"common", "host", "kernel", "plugin", "windows"},
    "cli": None,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".h", ".c", ".hpp"}


def crossings(root: pathlib.Path):
    top_folders = {p.name for p in root.iterdir() if p.is_dir()}
    for folder, allowed in ALLOWED.items():
        if allowed is None or not (root / folder).is_dir():
            continue
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES:
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                first = included.split("/", 1)[0]
                # "file.h" beside the source, or a folder that is not ours.
                if "/" not in included or first not in top_folders:
                    continue
                if first not in allowed:
                    line = text.count("\n", 0, match.start()) + 1
                    yield f"{source.relative_to(root)}:{line}: {folder}/ may not include {included}"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(crossings(root))
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"qtrell: {len(found)} include(s) cross the layout's lines", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
