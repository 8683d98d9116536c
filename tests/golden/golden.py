#!/usr/bin/env python3
"""What qtrell writes for a few fixed inputs, against the files kept under
tests/data/golden: the GDL file of every function, the fingerprints, the
export of the binaries (their instruction text), and the diff report of a
few pairs in each of its forms. A difference prints as a
unified diff. After a change meant to alter the output, --rebase (run by
scripts/rebase-golden.sh) rewrites the files, to be reviewed as one diff.
"""

import argparse
import difflib
import pathlib
import shutil
import subprocess
import sys
import tempfile

# Inputs whose bytes are kept in the repository, so that the outputs are
# the same on every machine: database files, and binaries built once.
INPUTS = [
    "examples/sample.json",
    "tests/data/cli/two_functions.json",
    "tests/data/windows/branches.json",
    "tests/data/loader/imports32.exe",
    "tests/data/loader/imports64.exe",
]

# Pairs of database files whose diff reports are kept, in every form. The
# paths are given relative to the repository, as the reports name them.
DIFF_PAIRS = [
    ("tests/data/cli/two_functions.json", "tests/data/cli/two_functions_edited.json"),
    ("tests/data/cli/unnamed.json", "tests/data/cli/unnamed_edited.json"),
]
DIFF_FORMS = {"text": "report.txt", "json": "report.jsonl", "markdown": "report.md", "html": "report.html"}


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))}: exit {done.returncode}\n{done.stderr}")
    return done.stdout


def write_outputs(qtrell, source, folder):
    """Writes the outputs of one input into folder."""
    folder.mkdir(parents=True)
    run([qtrell, "graph", source, "--all", "--output-dir", folder / "graphs"])
    (folder / "fingerprints.txt").write_text(run([qtrell, "fingerprint", source]))
    if source.suffix != ".json":
        run([qtrell, "export", source, "--output", folder / "export.json"])


def write_diff_outputs(qtrell, root, old, new, folder):
    """Writes the diff report of one pair in every form into folder."""
    folder.mkdir(parents=True)
    for form, name in DIFF_FORMS.items():
        (folder / name).write_text(run([qtrell, "diff", old, new, "--format", form], cwd=root))


def files_under(folder):
    return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()}


def differences(expected, written):
    """A unified diff of each file that differs, is missing or is new."""
    found = []
    for name in sorted(files_under(expected) | files_under(written)):
        old, new = expected / name, written / name
        old_lines = old.read_text().splitlines(keepends=True) if old.exists() else []
        new_lines = new.read_text().splitlines(keepends=True) if new.exists() else []
        if old.exists() and new.exists() and old_lines == new_lines:
            continue
        found.extend(difflib.unified_diff(old_lines, new_lines, f"expected/{name}", f"written/{name}"))
        if found and not found[-1].endswith("\n"):
            found[-1] += "\n"
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parents[2], type=pathlib.Path)
    parser.add_argument("--rebase", action="store_true", help="rewrite the kept files instead of comparing")
    args = parser.parse_args()
    kept = args.root / "tests/data/golden"
    with tempfile.TemporaryDirectory() as work:
        written = pathlib.Path(work)
        for input_path in INPUTS:
            # "sample_json": the name, which is no database file of its own.
            folder = written / pathlib.Path(input_path).name.replace(".", "_")
            write_outputs(args.qtrell, args.root / input_path, folder)
        for old, new in DIFF_PAIRS:
            # "diff_unnamed": the old file's name.
            folder = written / ("diff_" + pathlib.Path(old).stem)
            write_diff_outputs(pathlib.Path(args.qtrell).resolve(), args.root, old, new, folder)
        if args.rebase:
            if kept.exists():
                shutil.rmtree(kept)
            shutil.copytree(written, kept)
            print(f"golden: rewrote {kept}; review it with git diff before committing")
            return 0
        diff = differences(kept, written)
    if diff:
        sys.stdout.writelines(diff)
        print("golden: the outputs differ from tests/data/golden; after an intended change, "
              "run scripts/rebase-golden.sh and review the diff", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
