#!/usr/bin/env python3
"""Resident memory of `qtrell serve` over one file: once it serves, once its
background analysis of every function is over, and at its peak after the
function list and the views of some of the largest functions were asked
for. The server keeps one batch of decoded functions at a time, so its
memory should stay within 3 x the file + 200 MB whatever the file's size.

Usage: /usr/bin/python3 bench/serve_memory.py FILE [--qtrell build/release/qtrell] [--views N]
Exits 1 when the peak is above the bound."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time
import urllib.request


def memory_kb(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0])
    return fields


def fetch(url):
    with urllib.request.urlopen(url, timeout=600) as response:
        return response.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--qtrell", default="build/release/qtrell")
    parser.add_argument("--views", type=int, default=20, help="views of the largest functions asked for")
    arguments = parser.parse_args()
    size = os.path.getsize(arguments.file)
    bound_kb = (3 * size + 200 * 1024 * 1024) // 1024
    started = time.monotonic()
    # qtrell serve runs qtrell-serve in its own place: the pid is the server's.
    server = subprocess.Popen([arguments.qtrell, "serve", arguments.file], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        match = re.search(r"at (http://\S+/)$", line.strip())
        if not match:
            sys.exit("serve_memory: unexpected first line %r" % line)
        url = match.group(1)
        print("file: %s (%d bytes), bound %d KB" % (arguments.file, size, bound_kb))
        print("serving after %6.1f s: %s" % (time.monotonic() - started, memory_kb(server.pid)))
        while True:
            progress = json.loads(fetch(url + "api/progress"))
            if progress["surveyed"] == progress["total"]:
                break
            time.sleep(2)
        print("surveyed %d functions after %6.1f s: %s" % (progress["total"], time.monotonic() - started,
                                                            memory_kb(server.pid)))
        listed = json.loads(fetch(url + "api/functions"))["functions"]
        largest = sorted(listed, key=lambda row: -(row[5] or 0))[:arguments.views]
        for row in largest:
            fetch(url + "api/function/" + row[0])
        print("after the list and %d views: %s" % (len(largest), memory_kb(server.pid)))
        peak = memory_kb(server.pid)["VmHWM"]
    finally:
        server.send_signal(signal.SIGINT)
        server.wait(timeout=60)
    if peak > bound_kb:
        print("serve_memory: peak %d KB is above %d KB" % (peak, bound_kb))
        return 1
    print("peak %d KB, within %d KB" % (peak, bound_kb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
