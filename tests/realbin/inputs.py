#!/usr/bin/env python3
"""Checks that the real binaries the realbin tests read, and the tools they
run, are on this machine: each --tool on the PATH, each --package installed (and, for a file it owns, listed by `dpkg -L`), each
file present and readable.  A missing one fails with the package to install;
the tests that read them depend on this check and do not run without it."""

import argparse
import os
import shutil
import subprocess
import sys


def installed(package):
    p = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package], capture_output=True, text=True)
    return p.returncode == 0 and p.stdout.strip() == "install ok installed"


def listed(package):
    p = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
    return {os.path.realpath(l) for l in p.stdout.splitlines()} if p.returncode == 0 else set()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--package", action="append", default=[], metavar="PACKAGE=FILE,...",
                    help="a Debian package and the files among the inputs that it ships")
    ap.add_argument("--tool", action="append", default=[], metavar="COMMAND=PACKAGE",
                    help="a command the tests run and the Debian package that has it")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    problems = []
    owned = {}
    for given in args.package:
        package, _, files = given.partition("=")
        if not installed(package):
            problems.append("Debian package %s is not installed (scripts/setup.sh installs it: "
                            "wine32:i386 brings libwine:i386 and libc6:i386)" % package)
            continue
        have = listed(package)
        for f in filter(None, files.split(",")):
            owned[f] = package
            if os.path.realpath(f) not in have:
                problems.append("%s is not among the files of %s (dpkg -L %s)" % (f, package, package))
    for given in args.tool:
        command, _, package = given.partition("=")
        if shutil.which(command) is None:
            problems.append("command %s is missing (Debian package %s)" % (command, package))
    for f in args.files:
        if not os.path.isfile(f) or not os.access(f, os.R_OK):
            problems.append("input file %s is missing%s" % (f, " (from %s)" % owned[f] if f in owned else ""))
    for p in problems:
        print("realbin inputs: " + p)
    if not problems:
        print("realbin inputs: %d files present" % len(args.files))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
