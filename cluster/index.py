#!/usr/bin/python3
"""Indexes a corpus on a Dask cluster: qtrell index add on the workers, one
shard per task, then one merged index.

    python3 cluster/index.py --scheduler tcp://HOST:PORT --out DIR PATH...

The files under the paths are split into tasks of about --task-bytes each;
every task runs `qtrell index add DIR/shards/shard-N.qidx FILE...` on a
worker. DIR must be a folder every worker sees. A worker that dies takes
its task's qtrell with it, and Dask runs the task again elsewhere: qtrell
adds each file in one transaction and passes over the files a shard holds
already, so the rerun finishes the shard. The shards are merged at the end
into DIR/index.sqlite, which then holds every file once.
"""

import argparse
import os
import pathlib
import shutil
import signal
import subprocess
import sys

DEFAULT_TASK_BYTES = 64 << 20


def files_under(paths):
    """The regular files under the paths, each folder's in name order."""
    files = []
    for path in map(pathlib.Path, paths):
        if path.is_dir():
            files.extend(sorted(str(p) for p in path.rglob("*") if p.is_file() and not p.is_symlink()))
        elif path.is_file():
            files.append(str(path))
        else:
            raise SystemExit(f"qtrell: {path}: cannot be opened: no such file or folder")
    return [os.path.abspath(f) for f in files]


def split_into_tasks(files, task_bytes):
    """Runs of files of about task_bytes each, in the order given."""
    tasks, current, size = [], [], 0
    for f in files:
        f_size = os.path.getsize(f)
        if current and size + f_size > task_bytes:
            tasks.append(current)
            current, size = [], 0
        current.append(f)
        size += f_size
    if current:
        tasks.append(current)
    return tasks


def die_with_parent():
    """In the child: end when the worker that started it ends (Linux)."""
    import ctypes

    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def index_task(shard, files, qtrell):
    """Runs on a worker: the task's files into its shard."""
    result = subprocess.run([qtrell, "index", "add", shard, *files], capture_output=True, text=True,
                            preexec_fn=die_with_parent, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{shard}: qtrell index add failed: {result.stderr.strip()}")
    return shard


def default_qtrell():
    found = shutil.which("qtrell")
    return found or "qtrell"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheduler", required=True, help="the Dask scheduler, tcp://HOST:PORT")
    parser.add_argument("--out", required=True, help="a folder every worker sees")
    parser.add_argument("--qtrell", default=default_qtrell(), help="the qtrell program on the workers")
    parser.add_argument("--task-bytes", type=int, default=DEFAULT_TASK_BYTES,
                        help="about how many bytes of files one task indexes")
    parser.add_argument("--retries", type=int, default=3, help="reruns of a task that failed")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args(argv)

    from distributed import Client, wait

    out = pathlib.Path(args.out).resolve()
    shards = out / "shards"
    shards.mkdir(parents=True, exist_ok=True)
    tasks = split_into_tasks(files_under(args.paths), args.task_bytes)
    with Client(args.scheduler) as client:
        futures = [client.submit(index_task, str(shards / f"shard-{n}.qidx"), files, args.qtrell,
                                 key=f"qtrell-index-{out}-{n}", retries=args.retries, pure=False)
                   for n, files in enumerate(tasks)]
        wait(futures)
        done = [f.result() for f in futures]
    merged = out / "index.sqlite"
    subprocess.run([args.qtrell, "index", "merge", str(merged), *done], check=True)
    print(f"{len(tasks)} tasks, {len(done)} shards merged into {merged}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
