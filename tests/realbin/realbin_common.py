"""What the real-binary checks share: running qtrell under the sanitizers,
telling a crash from an answer, and reading its plain outputs."""

import json
import os
import re
import subprocess

# Exit statuses the sanitizers are told to use, so that a report cannot pass
# for qtrell's own status 1 (which is also their default).
ASAN_EXIT = 99
UBSAN_EXIT = 98

SANITIZER_MARKERS = (
    b"ERROR: AddressSanitizer",
    b"ERROR: LeakSanitizer",
    b"AddressSanitizer:DEADLYSIGNAL",
    b"UndefinedBehaviorSanitizer",
    b"runtime error:",
    b"SUMMARY: AddressSanitizer",
)


def sanitizer_env():
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "exitcode=%d:detect_leaks=1:abort_on_error=0:%s" % (
        ASAN_EXIT, env.get("ASAN_OPTIONS", ""))
    env["UBSAN_OPTIONS"] = "exitcode=%d:print_stacktrace=1:halt_on_error=1:%s" % (
        UBSAN_EXIT, env.get("UBSAN_OPTIONS", ""))
    return env


ENV = sanitizer_env()


class Run:
    """One finished process."""

    def __init__(self, cmd, returncode, stdout, stderr, timed_out=False):
        self.cmd, self.rc, self.out, self.err = cmd, returncode, stdout, stderr
        self.timed_out = timed_out

    @property
    def sanitizer(self):
        return self.rc in (ASAN_EXIT, UBSAN_EXIT) or any(m in self.err for m in SANITIZER_MARKERS)

    @property
    def crashed(self):
        """A signal, a sanitizer report or a hang: never an acceptable answer."""
        return self.timed_out or self.rc < 0 or self.sanitizer

    def status(self):
        """The status as counted in the reports."""
        if self.timed_out:
            return "timeout"
        if self.sanitizer:
            return "sanitizer"
        if self.rc < 0:
            return "signal %d" % -self.rc
        return "exit %d" % self.rc

    def describe(self):
        shown = " ".join(c if c and " " not in c else repr(c) for c in self.cmd)
        err = self.err.decode("latin-1")
        if len(err) > 3000:
            err = err[:3000] + "\n[...]"
        return "$ %s\n  %s\n  stderr: %s" % (shown, self.status(), err.rstrip() or "(empty)")


def add_check_arguments(ap, keep_help):
    """The options every check over real binaries takes: the qtrell to run,
    the seed of its samples, its parallel jobs, where the files that broke
    a rule are kept, and the files to check."""
    ap.add_argument("--qtrell", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--keep", default=None, help=keep_help)
    ap.add_argument("files", nargs="+")


def run(cmd, timeout=120, stdin=subprocess.DEVNULL):
    cmd = [str(c) for c in cmd]
    try:
        p = subprocess.run(cmd, stdin=stdin, capture_output=True, timeout=timeout, env=ENV)
        return Run(cmd, p.returncode, p.stdout, p.stderr)
    except subprocess.TimeoutExpired as e:
        return Run(cmd, -9, e.stdout or b"", e.stderr or b"", timed_out=True)


FUNCTION_LINE = re.compile(rb"([0-9a-f]{8}) ([0-9a-f]{8}) (.*)")


def parse_functions(out):
    """`qtrell functions` output: [(start, end, name)]; raises ValueError on a bad line."""
    funcs = []
    for line in out.split(b"\n")[:-1]:
        m = FUNCTION_LINE.fullmatch(line)
        if not m:
            raise ValueError("not a function line: %r" % line)
        funcs.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
    if out and not out.endswith(b"\n"):
        raise ValueError("output does not end with a line feed")
    return funcs


def number(v):
    """An address or number of the database file format."""
    if isinstance(v, int):
        return v
    if isinstance(v, str) and v.startswith("0x"):
        return int(v[2:], 16)
    raise ValueError("not a number: %r" % (v,))


def load_export(path):
    """The database file `qtrell export` wrote: (functions, items by ea) with numbers
    as ints, texts as byte strings."""
    with open(path, "rb") as f:
        db = json.loads(f.read().decode("utf-8"))
    funcs = []
    for fn in db.get("functions", []):
        name = fn.get("name", "").encode("latin-1")
        funcs.append((number(fn["start"]), number(fn["end"]), name))
    items = {}
    for it in db.get("items", []):
        ea = number(it["ea"])
        target = it.get("target")
        target = None if target is None else number(target)
        if target == 0xFFFFFFFF:
            target = None
        items[ea] = {
            "ea": ea,
            "size": number(it["size"]),
            "flags": number(it.get("flags", {"code": 0x600, "data": 0x400}.get(it.get("kind", "code"), 0))),
            "bytes": bytes.fromhex(it.get("bytes", "")),
            "mnemonic": it.get("mnemonic", "").encode("latin-1"),
            "operands": [o.encode("latin-1") for o in it.get("operands", [])],
            "target": target,
            "call": bool(it.get("call", False)),
        }
    return db, funcs, items


def parts_of(db, funcs):
    """The split parts of a loaded export: [(start, end, name)], each named
    after the function it belongs to."""
    starts = {s: n for s, _, n in funcs}
    parts = []
    for p in db.get("parts", []):
        owner = starts.get(number(p["function"]), b"?")
        parts.append((number(p["start"]), number(p["end"]), b"part of " + owner))
    return parts


def is_code(item):
    return item["flags"] & 0x600 == 0x600


def wine_dlls():
    """The 32-bit PE DLLs of Debian's libwine:i386, largest first: [(size, path)]."""
    p = subprocess.run(["dpkg", "-L", "libwine:i386"], capture_output=True, text=True)
    if p.returncode != 0:
        return []
    paths = [l for l in p.stdout.splitlines() if l.endswith(".dll") and os.path.isfile(l)]
    return sorted(((os.path.getsize(x), x) for x in paths), reverse=True)
