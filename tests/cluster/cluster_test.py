#!/usr/bin/python3
"""The cluster indexer for real: a Dask scheduler and two workers on
127.0.0.1, one of them killed while it runs a task; the merged index must
hold what one `qtrell index add` of the same folder holds, each file once.

    cluster_test.py --qtrell build/dev/qtrell FILE...
"""

import argparse
import json
import os
import pathlib
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
INDEXER = HERE.parents[1] / "cluster" / "index.py"
WAIT_SECONDS = 120


def start(command, log):
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def wait_for(what, check):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise SystemExit(f"cluster test: gave up waiting for {what}")


def contents(index):
    """Every file and function the index holds, by the file's SHA-256."""
    db = sqlite3.connect(index)
    files = sorted(db.execute("SELECT sha256, path, size, format, machine FROM files"))
    functions = sorted(db.execute(
        "SELECT files.sha256, start, functions.size, name, own_name, code_crc, text_digest, blocks, edges, instructions, "
        "blind_digest, callees, sketch FROM functions JOIN files ON files.id = functions.file"))
    bands = db.execute("SELECT count(*) FROM bands").fetchone()[0]
    db.close()
    return files, functions, bands


def slow_qtrell(folder, qtrell):
    """qtrell behind a pause, so that a task is surely running when its
    worker is killed."""
    wrapper = folder / "slow-qtrell"
    wrapper.write_text(f'#!/bin/sh\nsleep 2\nexec "{qtrell}" "$@"\n')
    wrapper.chmod(0o755)
    return str(wrapper)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    from distributed import Client

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        corpus = tmp / "corpus"
        corpus.mkdir()
        for f in args.files:
            shutil.copy(f, corpus / pathlib.Path(f).name)
        (corpus / "notes.txt").write_text("not a binary\n")

        single = tmp / "single.qidx"
        subprocess.run([args.qtrell, "index", "add", str(single), str(corpus)], check=True, stdout=subprocess.DEVNULL)

        scheduler_file = tmp / "scheduler.json"
        log = open(tmp / "dask.log", "w")
        processes = [start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                            "--scheduler-file", str(scheduler_file)], log)]
        try:
            address = wait_for("the scheduler", lambda: scheduler_file.exists() and
                               json.loads(scheduler_file.read_text() or "{}").get("address"))
            workers = {}
            for name in ("first", "second"):
                workers[name] = start(["dask", "worker", address, "--name", name, "--nthreads", "1", "--no-nanny",
                                       "--no-dashboard", "--host", "127.0.0.1"], log)
                processes.append(workers[name])
            with Client(address) as client:
                wait_for("two workers", lambda: len(client.scheduler_info()["workers"]) == 2)
                run = subprocess.Popen([sys.executable, str(INDEXER), "--scheduler", address, "--out", str(tmp / "out"),
                                        "--qtrell", slow_qtrell(tmp, args.qtrell), "--task-bytes", "1", str(corpus)],
                                       stdout=subprocess.PIPE, text=True)

                def busy_worker():
                    by_address = {a: w["name"] for a, w in client.scheduler_info()["workers"].items()}
                    for worker, keys in client.processing().items():
                        if keys and by_address.get(worker) == "first":
                            return worker
                    return None

                wait_for("a task on the first worker", busy_worker)
                workers["first"].kill()
                out, _ = run.communicate(timeout=WAIT_SECONDS)
                if run.returncode != 0:
                    raise SystemExit(f"cluster test: the indexer failed ({run.returncode}): {out}")
        finally:
            for p in processes:
                if p.poll() is None:
                    os.killpg(p.pid, signal.SIGTERM)
            for p in processes:
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
            log.close()

        merged, expected = contents(tmp / "out" / "index.sqlite"), contents(single)
        if merged != expected:
            raise SystemExit(f"cluster test: the merged index differs: {len(merged[0])} files, {len(merged[1])} "
                             f"functions, {merged[2]} bands; one machine: {len(expected[0])}, {len(expected[1])}, "
                             f"{expected[2]}")
        if len(expected[0]) != len(args.files):
            raise SystemExit(f"cluster test: {len(expected[0])} files indexed of {len(args.files)}")
        print(f"cluster test: {len(merged[0])} files, {len(merged[1])} functions, the same on both ways")
    return 0


if __name__ == "__main__":
    sys.exit(main())
