#!/usr/bin/env python3
"""Compares the items of `qtrell export FILE` with binutils' reading of the
same bytes (`objdump -d -w -z -M intel FILE`), function by function.

For every instruction objdump shows inside a function's range it checks that
qtrell has an item at the same address with the same length and bytes, the
same mnemonic (up to the two tools' spellings of one instruction: condition
code synonyms, the size suffix of string instructions, "ret"/"retn", ...), the
direct target of a jump, conditional jump, loop or call (none for indirect
ones and for every other instruction) and the call flag; a memory operand
whose size no other operand tells ("fld", "not", "mul", "cmp ..., imm") must
carry its size keyword, as objdump reads it.  Alignment padding
(nop in its forms, int3, lea/mov that do nothing) in a run right after a
return, an unconditional jump or a hlt must have no items, and a function's range
must not end in such padding; a run of padding ends at the next symbol
(code there, such as the "mov edi, edi" of a thunk right after the return
of the one before, is never padding).  Padding at the start of a gap between
functions after anything else (a call that does not return) is the previous
function's trailing padding: it may have items or not, unless a symbol is
there.  Where the two readings fall out of step (bytes one tool decodes and
the other does not) the difference is reported and the comparison resumes at
the next address where both have an instruction.

The functions themselves are checked against binutils' reading of the symbol
tables (`objdump -t` and `-T`): every function symbol in code starts a
function, and an ELF function with a size ends at its start plus its size
(or at the start of a function inside it);
in a file without a symbol table every direct call from a function into code
(but to the next instruction, which only pushes its address) targets a
function start.  A function's split parts (the export's "parts") count as
functions here: their ranges are compared alike, and a symbol (NAME.cold) may
start one.

Exit status 1 when any mismatch was found.  Standard library only.
"""

import argparse
import bisect
import collections
import os
import random
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realbin_common import is_code, load_export, parts_of, run  # noqa: E402

# ------------------------------------------------------------------ objdump

INSN = re.compile(r"\s*([0-9a-f]+):\t([0-9a-f]{2}(?: [0-9a-f]{2})*) *\t?(.*)")
LABEL = re.compile(r"([0-9a-f]+) <(.*)>:")


class Insn:
    __slots__ = ("ea", "raw", "text", "prefixes", "mnemonic", "operands", "long_mode")

    def __init__(self, ea, raw, text, long_mode):
        self.ea, self.raw, self.text, self.long_mode = ea, raw, text, long_mode
        self.prefixes, self.mnemonic, self.operands = split_objdump(text)

    @property
    def size(self):
        return len(self.raw)

    @property
    def bad(self):
        """Bytes objdump does not decode: "(bad)", or ".byte" where an instruction would
        run into the next symbol."""
        return self.mnemonic in ("(bad)", "", ".byte") or self.text.startswith("(bad)")


NO_WAIT = {"fstsw": "fnstsw", "fstcw": "fnstcw", "fstenv": "fnstenv", "fsave": "fnsave",
           "fclex": "fnclex", "finit": "fninit", "fdisi": "fndisi", "feni": "fneni",
           "fsetpm": "fnsetpm"}
WAITING = {"fstsw", "fstcw", "fstenv", "fsave", "fclex", "finit"}


def objdump(path, start=None, stop=None):
    """-> (instructions sorted by address, {label address: name})."""
    cmd = ["objdump", "-d", "-w", "-z", "-M", "intel", path]
    if start is not None:
        cmd += ["--start-address=0x%x" % start, "--stop-address=0x%x" % stop]
    p = subprocess.run(cmd, capture_output=True, check=True)
    insns, labels = [], {}
    long_mode = False  # 64-bit code, as the file's format says ("elf64-x86-64", "pei-x86-64")
    for line in p.stdout.decode("latin-1").splitlines():
        if "file format " in line and not insns:
            long_mode = "x86-64" in line.split("file format ", 1)[1]
        m = INSN.fullmatch(line)
        if m:
            ea, raw, text = int(m.group(1), 16), bytes.fromhex(m.group(2)), m.group(3)
            text = text.split("#")[0].strip()
            words = text.split(None, 1)
            # objdump shows every WAIT before an x87 instruction as one with it
            # ("fstsw ax" for 9b df e0, even "fld" for 9b dd .., and 9b 9b df e0 as
            # one "fstsw ax"). The control instructions that have a waiting form
            # are one instruction with the one WAIT right before them; every other
            # WAIT is an instruction of its own.
            while raw[0] == 0x9B and len(raw) > 1 and words and words[0] != "fwait" and (
                    raw[1] == 0x9B or words[0] not in WAITING):
                insns.append(Insn(ea, raw[:1], "fwait", long_mode))
                ea, raw = ea + 1, raw[1:]
                if raw[0] != 0x9B:
                    text = NO_WAIT.get(words[0], words[0]) + (" " + words[1] if len(words) > 1 else "")
            insns.append(Insn(ea, raw, text, long_mode))
            continue
        m = LABEL.fullmatch(line)
        if m:
            labels[int(m.group(1), 16)] = m.group(2)
    insns.sort(key=lambda i: i.ea)
    return insns, labels


def sections_of(insns):
    """The address spans of objdump's runs of contiguous instructions (its sections)."""
    spans = []
    for x in insns:
        if spans and spans[-1][1] == x.ea:
            spans[-1][1] = x.ea + x.size
        elif spans and spans[-1][1] > x.ea:
            continue
        else:
            spans.append([x.ea, x.ea + x.size])
    return [tuple(s) for s in spans]


ELF_SYMBOL = re.compile(r"([0-9a-f]+) (.{7}) (\S+)\s+([0-9a-f]+)\s+(?:\S+\s+)?(\S.*)")
COFF_SYMBOL = re.compile(r"\[ *\d+\]\(sec +(-?\d+)\)\(fl 0x[0-9a-f]+\)\(ty +([0-9a-f]+)\)"
                         r"\(scl +(\d+)\) \(nx \d+\) 0x([0-9a-f]+) (.*)")
SECTION_HEADER = re.compile(r" *(\d+) (\S+) +([0-9a-f]+) +([0-9a-f]+) ")


def function_symbols(path):
    """The function symbols binutils reads in the file: {address: set of sizes} (size
    None where the format has none: COFF), and a name for each address."""
    out = collections.defaultdict(set)
    names = {}
    static_table = False
    head = subprocess.run(["objdump", "-h", path], capture_output=True, text=True).stdout
    vmas = [int(m.group(4), 16) for m in map(SECTION_HEADER.match, head.splitlines()) if m]
    for flag in ("-t", "-T"):
        p = subprocess.run(["objdump", flag, path], capture_output=True, text=True, errors="replace")
        for line in p.stdout.splitlines():
            if flag == "-t" and (COFF_SYMBOL.fullmatch(line) or ELF_SYMBOL.fullmatch(line)):
                static_table = True
            m = COFF_SYMBOL.fullmatch(line)
            if m:
                sec, ty = int(m.group(1)), int(m.group(2), 16)
                if sec > 0 and (ty & 0x30) == 0x20 and sec <= len(vmas):
                    ea = (vmas[sec - 1] + int(m.group(4), 16)) & 0xFFFFFFFF
                    out[ea].add(None)
                    names.setdefault(ea, m.group(5))
                continue
            m = ELF_SYMBOL.fullmatch(line)
            if m and "F" in m.group(2) and m.group(3) != "*UND*":
                ea = int(m.group(1), 16) & 0xFFFFFFFF
                out[ea].add(int(m.group(4), 16))
                names.setdefault(ea, m.group(5))
    return out, names, static_table


def compare_functions(path, funcs, insns, rep):
    """Every function symbol in code is a function start, and an ELF function with a
    size ends there, or at the start of a function inside that size.  In a file
    without a symbol table (stripped), every direct call from a function into code
    is a function start."""
    spans = sections_of(insns)
    ends = {s: e for s, e, _ in funcs}
    symbols, names, static_table = function_symbols(path)
    if not static_table:
        starts = sorted(ends)
        for o in insns:
            t = direct_target(o) if is_call(o) else None
            if t is None or t in ends or t == o.ea + o.size:
                continue  # a call to the next instruction only pushes its address
            i = bisect.bisect_right(starts, o.ea) - 1
            k = bisect.bisect_right(spans, (t, 0xFFFFFFFFFF)) - 1
            if i >= 0 and o.ea < ends[starts[i]] and k >= 0 and spans[k][0] <= t < spans[k][1]:
                rep.mismatch("call target without a function", "%08x: %s" % (o.ea, o.text))
    for ea, sizes in sorted(symbols.items()):
        k = bisect.bisect_right(spans, (ea, 0xFFFFFFFFFF)) - 1
        if k < 0 or not spans[k][0] <= ea < spans[k][1]:
            continue  # not in code objdump shows
        if ea not in ends:
            rep.mismatch("function symbol without a function", "%08x %s" % (ea, names[ea]))
            continue
        sized = {x for x in sizes if x}
        # A function starts inside the symbol's size (hand-written code whose
        # symbol spans several routines, each with a frame entry of its own):
        # the function ends there.
        cut = ends[ea] in ends and ends[ea] - ea < max(sized, default=0)
        if sized and ends[ea] - ea not in sized and not cut:
            rep.mismatch("function end", "%08x %s: ends at %08x, the symbol's size is %s"
                         % (ea, names[ea], ends[ea], " or ".join("0x%x" % x for x in sorted(sized))))


# ------------------------------------------------------------------ spellings

PREFIX_WORDS = {"rep", "repz", "repnz", "repe", "repne", "lock", "bnd", "notrack", "data16",
                "data32", "addr16", "addr32", "cs", "ds", "es", "ss", "fs", "gs", "xacquire",
                "xrelease", "rex", "rex.w", "rex.r", "rex.x", "rex.b", "{vex}", "{vex3}",
                "{evex}", "rex.wb", "rex.wr", "rex.wx", "rex.rb", "rex.rx", "rex.xb",
                "rex.wrb", "rex.wrx", "rex.wxb", "rex.rxb", "rex.wrxb"}


def split_objdump(text):
    words = text.split(None, 1)
    prefixes = []
    while words and words[0].lower() in PREFIX_WORDS:
        prefixes.append(words[0].lower())
        words = words[1].split(None, 1) if len(words) > 1 else []
    if not words:
        # A prefix alone (objdump shows a prefix byte it cannot attach as its own line).
        return prefixes[:-1], prefixes[-1] if prefixes else "", ""
    return prefixes, words[0].lower(), words[1] if len(words) > 1 else ""


CONDITION = {"e": "z", "ne": "nz", "c": "b", "nae": "b", "nb": "ae", "nc": "ae", "na": "be",
             "nbe": "a", "nge": "l", "nl": "ge", "ng": "le", "nle": "g", "pe": "p", "po": "np"}
CONDITIONS = set(CONDITION) | set(CONDITION.values()) | {"z", "nz", "b", "ae", "be", "a", "l",
                                                        "ge", "le", "g", "p", "np", "o", "no",
                                                        "s", "ns"}
STRING_OPS = {"movs", "cmps", "stos", "lods", "scas", "ins", "outs"}
SIZE_SUFFIX = {"byte": "b", "word": "w", "dword": "d", "qword": "q"}
# One instruction, two spellings: objdump's on the left, the canonical one on the right.
SYNONYMS = {
    "retn": "ret", "movabs": "mov", "sal": "shl", "wait": "fwait", "xlatb": "xlat",
    "loopz": "loope", "loopnz": "loopne", "pushfd": "pushf", "popfd": "popf",
    "pushad": "pusha", "popad": "popa", "iretd": "iret",
}


def canonical(mnemonic, operands=""):
    m = mnemonic.lower()
    m = SYNONYMS.get(m, m)
    for head in ("j", "set", "cmov"):
        if m.startswith(head) and m[len(head):] in CONDITIONS:
            cc = m[len(head):]
            return head + CONDITION.get(cc, cc)
    if m == "xchg" and operands.replace(" ", "").lower() == "ax,ax":
        return "nop"  # 66 90
    if m in STRING_OPS:
        size = re.match(r"\s*(byte|word|dword|qword) ptr", operands.lower())
        if size:
            return m + SIZE_SUFFIX[size.group(1)]
    return m


def qtrell_mnemonic(text):
    """qtrell's mnemonic (bytes) without prefix words, canonical."""
    words = text.decode("latin-1").lower().split()
    while len(words) > 1 and words[0] in PREFIX_WORDS:
        words = words[1:]
    return canonical(words[0] if words else "")


# objdump names SSE/AVX compares by their predicate immediate ("cmpnlesd xmm3,xmm0"
# for cmpsd xmm3, xmm0, 6; "vpcmpltub" for vpcmpub with 1): the base name with the
# immediate as the last operand is the same instruction.
PREDICATE_COMPARE = re.compile(
    r"(v?p?cmp)(eq|lt|le|unord|neq|nlt|nle|ord|nge|ngt|false|ge|gt|true|"
    r"eq_uq|neq_oq|eq_os|lt_oq|le_oq|unord_s|neq_us|nlt_uq|nle_uq|ord_s|eq_us|nge_uq|ngt_uq|"
    r"false_os|neq_os|ge_oq|gt_oq|true_us)(ss|sd|ps|pd|sh|ph|b|w|d|q|ub|uw|ud|uq)")


def same_mnemonic(o, q, q_operands=()):
    if canonical(o.mnemonic, o.operands) == qtrell_mnemonic(q):
        return True
    m = PREDICATE_COMPARE.fullmatch(o.mnemonic)
    return bool(m and qtrell_mnemonic(q) == m.group(1) + m.group(3) and q_operands
                and IMMEDIATE.fullmatch(q_operands[-1].decode("latin-1").lower()))


BRANCHES = re.compile(r"j[a-z]+|call|loop[a-z]*|jcxz|jecxz|jrcxz|xbegin")
DIRECT = re.compile(r"([0-9a-f]+)(?: <.*>)?")


def direct_target(o):
    """The direct target objdump shows for a branch or call, else None."""
    if not BRANCHES.fullmatch(o.mnemonic):
        return None
    m = DIRECT.fullmatch(o.operands.strip())
    return int(m.group(1), 16) & 0xFFFFFFFF if m else None


def is_call(o):
    return o.mnemonic in ("call", "lcall")


def is_return_or_jump(o):
    """After a return, an unconditional jump or a hlt nothing runs on."""
    return o.mnemonic in ("ret", "retn", "retf", "lret", "jmp", "ljmp", "hlt")


LEA_NOTHING = re.compile(r"([a-z0-9]+),(?:[a-z]s:)?\[\1(?:\+[a-z]iz\*1)?(?:\+0x0)?\]")
MOV_NOTHING = re.compile(r"([a-z0-9]+),\1")
# The registers of 64-bit code that a move to itself leaves as they were: writing
# a 32-bit one clears its upper half ("mov ecx,ecx" zero-extends).
FULL_REGISTER_64 = re.compile(r"r(?:[a-z]{2}|\d+)")


def is_padding(o):
    """Padding as compilers lay it out: nop in all its forms (xchg ax,ax too), int3,
    lea of a register to itself plus 0, mov of a register to itself (in 64-bit code
    of a 64-bit register only)."""
    ops = o.operands.replace(" ", "").lower()
    if o.mnemonic in ("nop", "int3", "fnop") or o.mnemonic == "xchg" and ops == "ax,ax":
        return True
    m = o.mnemonic in ("lea", "mov") and (LEA_NOTHING if o.mnemonic == "lea" else MOV_NOTHING).fullmatch(ops)
    return bool(m) and (not o.long_mode or bool(FULL_REGISTER_64.fullmatch(m.group(1))))


# Instructions whose memory operand has a size that no other operand tells: the
# text must carry its size keyword, or two instructions read alike ("fld [eax]" for
# both d9 00 and dd 00, "not [eax]" for both f6 10 and f7 10).
SIZE_FROM_KEYWORD = {"inc", "dec", "neg", "not", "mul", "div", "idiv", "fld", "fst", "fstp",
                     "fild", "fist", "fistp", "fisttp", "fadd", "fsub", "fsubr", "fmul", "fdiv",
                     "fdivr", "fcom", "fcomp", "fiadd", "fisub", "fisubr", "fimul", "fidiv",
                     "fidivr", "ficom", "ficomp", "movzx", "movsx"}
SIZE_UNLESS_REGISTER = {"mov", "add", "or", "adc", "sbb", "and", "sub", "xor", "cmp", "test"}
SHIFTS = {"shl", "shr", "sar", "rol", "ror", "rcl", "rcr"}
OBJDUMP_MEMORY = re.compile(r"(byte|word|dword|qword|tbyte) ptr (?:[a-z]s:)?\[")
IMMEDIATE = re.compile(r"-?(?:0x)?[0-9a-f]+")


def operands_of(text):
    out, depth, cur = [], 0, ""
    for c in text:
        if c == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
            continue
        depth += c == "["
        depth -= c == "]"
        cur += c
    if cur.strip():
        out.append(cur.strip())
    return out


def size_keyword(o, q):
    """A problem with the size keyword of qtrell's memory operand, or None."""
    m = canonical(o.mnemonic, o.operands)
    ops = operands_of(o.operands.lower())
    mem = [k for k, x in enumerate(ops) if OBJDUMP_MEMORY.match(x)]
    if len(mem) != 1:
        return None
    others = [x for k, x in enumerate(ops) if k != mem[0]]
    if m in SIZE_FROM_KEYWORD:
        needed = m not in ("movzx", "movsx") or len(ops) == 2
    elif m in SIZE_UNLESS_REGISTER:
        needed = all(IMMEDIATE.fullmatch(x) for x in others)
    elif m in SHIFTS:
        needed = all(IMMEDIATE.fullmatch(x) or x == "cl" for x in others)
    else:
        needed = False
    if not needed:
        return None
    want = OBJDUMP_MEMORY.match(ops[mem[0]]).group(1)
    qops = [x.decode("latin-1").lower() for x in q["operands"]]
    qmem = [x for x in qops if "[" in x and not re.match(r"(ds|large)\b", x)]
    if not qmem:
        return None  # an absolute ("ds:NAME"): named data, no keyword in the host's texts
    got = re.match(r"(byte|word|dword|qword|tbyte) ptr ", qmem[0])
    if not got:
        return "no size keyword on %r (%s ptr)" % (qmem[0], want)
    if got.group(1) != want:
        return "%s ptr where objdump reads %s ptr" % (got.group(1), want)
    return None


# ------------------------------------------------------------------ comparing


KINDS = (
    "call target without a function",
    "function symbol without a function",
    "function end",
    "bytes",
    "call flag",
    "export failed",
    "item outside objdump's code",
    "item where objdump has none",
    "length",
    "mnemonic",
    "no item",
    "objdump decodes what qtrell does not",
    "objdump has no instruction at the start",
    "padding kept as an item",
    "qtrell decodes what objdump does not",
    "range ends in padding",
    "size keyword",
    "target",
)


class Report:
    def __init__(self, examples, only=(), ignored=()):
        self.examples = examples
        self.only, self.ignored = set(only), set(ignored)
        self.kinds = collections.Counter()
        self.shown = collections.defaultdict(list)
        self.notes = collections.Counter()
        self.note_shown = collections.defaultdict(list)
        self.pairs = collections.Counter()
        self.functions = 0
        self.insns = 0
        self.padding = 0

    def mismatch(self, kind, text):
        assert kind in KINDS, kind
        if kind in self.ignored or self.only and kind not in self.only:
            return
        self.kinds[kind] += 1
        if len(self.shown[kind]) < self.examples:
            self.shown[kind].append(text)

    def note(self, kind, text):
        self.notes[kind] += 1
        if len(self.note_shown[kind]) < self.examples:
            self.note_shown[kind].append(text)


def is_symbol(label):
    """A label of a symbol, not of a section (".text" where each object file's part of
    the section begins names no code of its own: padding may run over it)."""
    return label is not None and not label.startswith(".")


def labels_near(labels, ea):
    return [a for a in range(ea + 1, ea + 16) if a in labels]


def show_q(q):
    if q is None:
        return "no item"
    ops = b", ".join(q["operands"]).decode("latin-1")
    t = "" if q["target"] is None else " target %08x" % q["target"]
    return "%s %s (%d bytes%s%s%s)" % (q["mnemonic"].decode("latin-1"), ops, q["size"], t,
                                         ", call" if q["call"] else "",
                                         "" if is_code(q) else ", data")


def show_o(o):
    return "%s (%d bytes %s)" % (o.text, o.size, o.raw.hex())


def compare_insn(o, q, fname, rep, labels):
    where = "%s %08x: objdump %s; qtrell %s" % (fname, o.ea, show_o(o), show_q(q))
    if q["size"] != o.size:
        if o.mnemonic == ".byte" and any(o.ea < a < o.ea + q["size"] for a in labels_near(labels, o.ea)):
            # objdump decodes no instruction across a symbol; it cannot judge this one.
            rep.note("instruction across a symbol, not read by objdump", where)
            return "skip"
        rep.mismatch("length", where)
        return
    if q["bytes"] != o.raw:
        rep.mismatch("bytes", where)
    if o.bad:
        if is_code(q):
            rep.mismatch("qtrell decodes what objdump does not", where)
        return
    if not is_code(q):
        rep.mismatch("objdump decodes what qtrell does not", where)
        return
    rep.pairs[(canonical(o.mnemonic, o.operands), qtrell_mnemonic(q["mnemonic"]))] += 1
    if not same_mnemonic(o, q["mnemonic"], q["operands"]):
        rep.mismatch("mnemonic", where)
    size_problem = size_keyword(o, q)
    if size_problem:
        rep.mismatch("size keyword", where + ": " + size_problem)
    t = direct_target(o)
    if t != q["target"]:
        rep.mismatch("target", where)
    if is_call(o) != q["call"]:
        rep.mismatch("call flag", where)


def compare_region(start, end, name, gap, insns, heads, items, item_heads, starts, labels, rep,
                   refetch):
    """One function's range, or (gap) the bytes between two functions."""
    fname = ("gap after %s" if gap else "%s") % (name.decode("latin-1") or "?")
    fname += " (%08x)" % start
    i = bisect.bisect_left(heads, start)
    if gap:
        # Padding right after the function before the gap is no item either.
        after_exit = (i > 0 and insns[i - 1].ea + insns[i - 1].size == start
                      and is_return_or_jump(insns[i - 1]))
    else:
        if i == len(heads) or heads[i] != start:
            # objdump's linear sweep is out of step here: read the function on its own.
            insns, labels2 = refetch(start, end)
            heads = [x.ea for x in insns]
            labels = labels | labels2
            i = 0
            if not heads or heads[0] != start:
                rep.mismatch("objdump has no instruction at the start", fname)
                return
        rep.functions += 1
        after_exit = False  # the previous instruction is a return or an unconditional jump
    first = i
    # Padding at the start of a gap after anything but a return or a jump is the trailing
    # padding of the function before it, no part of that function: it may have items or not.
    trailing = gap and name != b"start of section" and not after_exit
    in_padding = False
    padding_from = None
    while i < len(insns) and insns[i].ea < end:
        o = insns[i]
        q = items.get(o.ea)
        if o.ea in starts or is_symbol(labels.get(o.ea)):
            in_padding = False
            trailing = False
        elif not (after_exit or in_padding) or not is_padding(o):
            in_padding = False
        else:
            in_padding = True
        if trailing and is_padding(o) and not in_padding:
            rep.padding += 1
            i += 1
            if q is not None:
                compare_insn(o, q, fname, rep, labels)
                if q["size"] != o.size:
                    trailing = False
            continue
        trailing = False
        if in_padding:
            rep.padding += 1
            if padding_from is None:
                padding_from = o.ea
            if q is not None:
                rep.mismatch("padding kept as an item", "%s %08x: objdump %s; qtrell %s"
                             % (fname, o.ea, show_o(o), show_q(q)))
            after_exit = False
            i += 1
            continue
        padding_from = None
        rep.insns += 1
        if q is None:
            rep.mismatch("no item", "%s %08x: objdump %s" % (fname, o.ea, show_o(o)))
        elif compare_insn(o, q, fname, rep, labels) == "skip":
            rep.insns -= 1
        after_exit = is_return_or_jump(o) and not o.bad
        if q is not None and q["size"] != o.size:
            # Resume where both readings have an instruction again.
            i += 1
            while i < len(insns) and insns[i].ea < end and insns[i].ea not in items:
                i += 1
            continue
        i += 1
    if padding_from is not None and not gap:
        rep.mismatch("range ends in padding", "%s: %08x-%08x, padding from %08x"
                     % (fname, start, end, padding_from))
    # Items inside the range that no objdump instruction starts at.
    seen = {x.ea for x in insns[first:i]}
    k = bisect.bisect_left(item_heads, start)
    while k < len(item_heads) and item_heads[k] < end:
        if item_heads[k] not in seen:
            rep.mismatch("item where objdump has none", "%s %08x: qtrell %s"
                         % (fname, item_heads[k], show_q(items[item_heads[k]])))
        k += 1


def regions(funcs, sections):
    """The functions and the gaps between them inside objdump's code sections:
    [(start, end, name, gap)] in address order."""
    out = [(s, e, n, False) for s, e, n in funcs]
    bounds = sorted((s, e, n) for s, e, n in funcs)
    for sec_start, sec_end in sections:
        cur, prev = sec_start, b"start of section"
        for s, e, n in bounds:
            if e <= sec_start or s >= sec_end:
                continue
            if s > cur:
                out.append((cur, s, prev, True))
            cur, prev = max(cur, e), n
        if cur < sec_end:
            out.append((cur, sec_end, prev, True))
    return sorted(out)


def compare_file(qtrell, path, args):
    rep = Report(args.examples, args.only, args.ignore)
    with tempfile.TemporaryDirectory(prefix="qtrell-items-") as wd:
        db = os.path.join(wd, "db.json")
        r = run([qtrell, "export", path, "--output", db], timeout=1200)
        if r.crashed or r.rc != 0:
            rep.mismatch("export failed", r.describe())
            return rep
        exported, funcs, items = load_export(db)
    # A function's split parts are ranges of code as functions are.
    funcs = sorted(funcs + parts_of(exported, funcs))
    insns, labels = objdump(path)
    heads = [x.ea for x in insns]
    item_heads = sorted(items)
    starts = {f[0] for f in funcs}

    def refetch(s, e):
        return objdump(path, s, e)

    regs = regions(funcs, [] if args.no_gaps else sections_of(insns))
    if args.functions and len(regs) > args.functions:
        regs = sorted(random.Random(args.seed).sample(regs, args.functions))
    for s, e, n, gap in regs:
        compare_region(s, e, n, gap, insns, heads, items, item_heads, starts, labels, rep,
                       refetch)
    compare_functions(path, funcs, insns, rep)
    if not args.no_gaps:
        # Items no region covers: in no function and outside objdump's code.
        spans = sections_of(insns)
        for ea in item_heads:
            k = bisect.bisect_right(spans, (ea, 0xFFFFFFFFFF)) - 1
            if k < 0 or not spans[k][0] <= ea < spans[k][1]:
                if not any(s <= ea < e for s, e, _ in funcs):
                    rep.mismatch("item outside objdump's code", "%08x: qtrell %s"
                                 % (ea, show_q(items[ea])))
    return rep


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qtrell", required=True)
    ap.add_argument("--examples", type=int, default=5, help="examples shown per kind")
    ap.add_argument("--functions", type=int, default=0,
                    help="compare a seeded sample of this many functions and gaps per file (0: all)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-gaps", action="store_true",
                    help="compare the functions only, not the bytes between them")
    ap.add_argument("--only", action="append", default=[], choices=KINDS, metavar="KIND",
                    help="count only mismatches of this kind (repeatable), e.g. 'size keyword'")
    ap.add_argument("--ignore", action="append", default=[], choices=KINDS, metavar="KIND",
                    help="do not count mismatches of this kind (repeatable)")
    ap.add_argument("--pairs", action="store_true",
                    help="also list every (objdump, qtrell) mnemonic pair met")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    qtrell = os.path.abspath(args.qtrell)
    failed = 0
    totals = collections.Counter()
    for f in args.files:
        if not os.path.isfile(f):
            print("missing input file: %s" % f)
            return 1
        rep = compare_file(qtrell, f, args)
        totals["functions"] += rep.functions
        totals["instructions"] += rep.insns
        totals["padding"] += rep.padding
        n = sum(rep.kinds.values())
        totals["mismatches"] += n
        print("%s: %d functions, %d instructions compared, %d padding instructions, "
              "%d mismatches %s" % (f, rep.functions, rep.insns, rep.padding, n,
                                    dict(rep.kinds) if n else ""))
        for kind, shown in sorted(rep.shown.items()):
            print("  %s (%d):" % (kind, rep.kinds[kind]))
            for s in shown:
                print("    " + s.replace("\n", "\n    "))
        for kind, shown in sorted(rep.note_shown.items()):
            print("  observation, %s (%d):" % (kind, rep.notes[kind]))
            for s in shown:
                print("    " + s)
        if args.pairs:
            for (a, b), c in sorted(rep.pairs.items()):
                if a != b:
                    print("  pair %s / %s: %d" % (a, b, c))
        failed += n > 0
    print("total: %d files, %d functions, %d instructions, %d padding, %d mismatches in %d files"
          % (len(args.files), totals["functions"], totals["instructions"], totals["padding"],
             totals["mismatches"], failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
