"""An independent model of the graph plug-in and of the stand-in host that runs it.

It answers, for one database file and one command line, what `qtrell graph` and
`qtrell fingerprint` must print, write and exit with.  It is written from the
written contracts alone, so that it can check the C++ build without sharing
its mistakes.  Standard library only.
"""

import bisect
import collections
import hashlib
import json
import re

NO_ADDR = 0xFFFFFFFF
MASK32 = 0xFFFFFFFF

# Normalizer tables, in the order they are tried.
LOCATION_PREFIXES = [
    b"sub_", b"unk_", b"loc_", b"off_", b"seg_", b"asc_", b"flt_", b"dbl_",
    b"byte_", b"word_", b"stru_", b"algn_", b"dword_", b"qword_", b"tbyte_",
    b"offset", b"locret_",
]
# Guard against a host that never gives an empty operand text.
OPERAND_GUARD = 64

DEFAULT_FLAGS = {"code": 0x600, "data": 0x400, "unexplored": 0}

PALETTE_SPECIAL = {
    40: (102, 102, 102), 56: (0, 51, 204), 63: (0, 255, 0), 64: (102, 153, 204),
    71: (255, 102, 0), 72: (255, 0, 0), 73: (153, 153, 153),
}

WARNING_FORMAT = ("Current screen effective address:\n\n          0x%08x\n\n"
                  "does not lie within a known function.")


# How often the model took each path worth covering; the driver reports it.
COVERAGE = collections.Counter()


def cover(what):
    COVERAGE[what] += 1


class LoadError(Exception):
    """The database is refused: exit status 2, one line on standard error."""


class UsageError(Exception):
    """A usage error: exit status 2, one line on standard error."""


# ---------------------------------------------------------------- database

def _is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def _number(v, what):
    if _is_int(v):
        return v
    if isinstance(v, str) and re.fullmatch(r"0x[0-9a-fA-F]+", v):
        return int(v[2:], 16)
    raise LoadError("%s: not a number" % what)


def _address(v, what):
    a = _number(v, what)
    if not 0 <= a <= 0xFFFFFFFE:
        raise LoadError("%s: address out of range" % what)
    return a


def _text(v, what):
    if not isinstance(v, str):
        raise LoadError("%s: not a text" % what)
    for ch in v:
        if not 1 <= ord(ch) <= 0xFF:
            raise LoadError("%s: character out of range" % what)
    return v.encode("latin-1")


class Item:
    __slots__ = ("ea", "size", "flags", "data", "mnemonic", "operands", "line",
                 "target", "call")


class Database:
    """A loaded database file, answering the host's queries as the contract states."""

    def __init__(self, obj):
        if not isinstance(obj, dict):
            raise LoadError("not an object")
        self.processor = _text(obj.get("processor", "metapc"), "processor")
        self.cursor = None
        if "cursor" in obj:
            self.cursor = _address(obj["cursor"], "cursor")
        funcs = obj.get("functions", [])
        items = obj.get("items", [])
        if not isinstance(funcs, list) or not isinstance(items, list):
            raise LoadError("functions/items: not an array")
        self.functions = []
        for i, f in enumerate(funcs):
            if not isinstance(f, dict) or "start" not in f or "end" not in f:
                raise LoadError("function %d: malformed" % i)
            start = _address(f["start"], "function %d start" % i)
            end = _address(f["end"], "function %d end" % i)
            name = _text(f.get("name", ""), "function %d name" % i)
            if end <= start:
                raise LoadError("function %d: end <= start" % i)
            self.functions.append((start, end, name))
        self.functions.sort(key=lambda f: f[0])
        for a, b in zip(self.functions, self.functions[1:]):
            if a[1] > b[0]:
                raise LoadError("functions overlap")
        self.items = []
        for i, it in enumerate(items):
            if not isinstance(it, dict) or "ea" not in it or "size" not in it:
                raise LoadError("item %d: malformed" % i)
            x = Item()
            x.ea = _address(it["ea"], "item %d ea" % i)
            x.size = _number(it["size"], "item %d size" % i)
            if x.size < 1 or x.ea + x.size > MASK32:
                raise LoadError("item %d: size" % i)
            kind = it.get("kind", "code")
            if kind not in DEFAULT_FLAGS:
                raise LoadError("item %d: kind" % i)
            x.flags = _number(it["flags"], "flags") if "flags" in it else DEFAULT_FLAGS[kind]
            if not 0 <= x.flags <= MASK32:
                raise LoadError("item %d: flags" % i)
            hexdigits = it.get("bytes")
            if hexdigits is None:
                x.data = bytes(x.size)
            else:
                if (not isinstance(hexdigits, str) or len(hexdigits) != 2 * x.size
                        or not re.fullmatch(r"[0-9a-fA-F]*", hexdigits)):
                    raise LoadError("item %d: bytes" % i)
                x.data = bytes.fromhex(hexdigits)
            x.mnemonic = _text(it.get("mnemonic", ""), "mnemonic")
            ops = it.get("operands", [])
            if not isinstance(ops, list):
                raise LoadError("item %d: operands" % i)
            x.operands = [_text(o, "operand") for o in ops]
            if "line" in it:
                x.line = _text(it["line"], "line")
            else:
                x.line = x.mnemonic
                if x.operands:
                    x.line += b" " + b", ".join(x.operands)
            t = it.get("target")
            if t is None:
                x.target = NO_ADDR
            else:
                t = _number(t, "target")
                if not 0 <= t <= MASK32:
                    raise LoadError("item %d: target" % i)
                x.target = t
            c = it.get("call", False)
            if not isinstance(c, bool):
                raise LoadError("item %d: call" % i)
            x.call = c
            self.items.append(x)
        self.items.sort(key=lambda x: x.ea)
        for a, b in zip(self.items, self.items[1:]):
            if a.ea == b.ea or a.ea + a.size > b.ea:
                raise LoadError("items overlap")
        self.eas = [x.ea for x in self.items]
        self.by_ea = {x.ea: x for x in self.items}
        self.starts = [f[0] for f in self.functions]
        self.function_starts = frozenset(self.starts)

    @classmethod
    def from_bytes(cls, raw):
        try:
            obj = json.loads(raw.decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            raise LoadError("not JSON: %s" % e)
        return cls(obj)

    # -- host answers

    def func_by_number(self, n):
        if 0 <= n < len(self.functions):
            return self.functions[n][0], self.functions[n][1]
        return None

    def func_number(self, a):
        i = bisect.bisect_right(self.starts, a) - 1
        if i >= 0 and self.functions[i][0] <= a < self.functions[i][1]:
            return i
        return -1

    def func_name(self, a, size):
        n = self.func_number(a)
        name = self.functions[n][2] if n >= 0 else b""
        return name[:size - 1]

    def next_item(self, a):
        i = bisect.bisect_right(self.eas, a)
        return self.eas[i] if i < len(self.eas) else NO_ADDR

    def prev_item(self, a):
        i = bisect.bisect_left(self.eas, a)
        return self.eas[i - 1] if i > 0 else NO_ADDR

    def flags(self, a):
        x = self.by_ea.get(a)
        return x.flags if x else 0

    def first_code_ref(self, a):
        x = self.by_ea.get(a)
        return x.target if x else NO_ADDR

    def is_call(self, a):
        x = self.by_ea.get(a)
        return x.call if x else False

    def decode(self, a):
        """The instruction size host_decode leaves.  The size field is 16 bits wide; the
        stand-in host holds a larger item's size as 0xFFFF (the contract leaves it open)."""
        x = self.by_ea.get(a)
        if x and x.flags & 0x600 == 0x600:
            return min(x.size, 0xFFFF)
        return 0

    def byte(self, a):
        i = bisect.bisect_right(self.eas, a) - 1
        if i >= 0:
            x = self.items[i]
            if x.ea <= a < x.ea + x.size:
                return x.data[a - x.ea]
        return 0xFF

    def mnemonic(self, a, size):
        x = self.by_ea.get(a)
        return x.mnemonic[:size - 1] if x else b""

    def operand_text(self, a, n, size):
        x = self.by_ea.get(a)
        if x and n < len(x.operands):
            return x.operands[n][:size - 1]
        return b""

    def disasm_line(self, a, size):
        x = self.by_ea.get(a)
        return x.line[:size - 1] if x else b""


def plain_text(src, size):
    """Tags dropped, A-Z lowered; a tag whose following bytes reach the end ends the text."""
    out = bytearray()
    i, n = 0, len(src)
    while i < n:
        b = src[i]
        if b == 1:
            if i + 1 >= n:
                break
            if src[i + 1] == 40:
                if i + 10 > n:
                    break
                i += 10
            else:
                i += 2
        elif b in (2, 4):
            if i + 1 >= n:
                break
            i += 2
        elif b == 3:
            if i + 1 >= n:
                break
            out.append(src[i + 1])
            i += 2
        else:
            out.append(b + 32 if 65 <= b <= 90 else b)
            i += 1
    return bytes(out[:size - 1])


# ---------------------------------------------------------------- analysis

class FunctionGraph:
    def __init__(self, db, number):
        self.db = db
        f = db.func_by_number(number)
        assert f is not None
        start, end = f
        self.func_number = number
        self.code_crc = 0
        self.start = start
        self.last = db.prev_item(end)
        self.func_size = (end - start) & MASK32
        self.func_name = db.func_name(start, 511)
        self.text_digest = ""
        self.nodes, self.node_set = [], set()
        self.insns, self.insn_pos = [], {}
        self.edges, self.edge_set = [], set()
        self.call_sites, self.callee_numbers = [], []
        self.graph_color = b"white"
        self.outlying_color = b"khaki"
        self.node_color = b"white"
        self.finetuning = True
        self.layoutalgorithm = b"mindepthslow"
        self.layout_downfactor = 100
        self.manhattan_edges = False
        self.splines = True
        self.strip_comments = True
        self.xlspace = 20
        self.xspace = 30

    # -- lists

    def add_node(self, a):
        if a in self.node_set:
            return False
        self.node_set.add(a)
        self.nodes.append(a)
        return True

    def add_insn(self, a):
        if a in self.insn_pos:
            return False
        self.insn_pos[a] = len(self.insns)
        self.insns.append(a)
        return True

    def add_edge(self, a, b):
        if (a, b) in self.edge_set:
            return False
        self.edge_set.add((a, b))
        self.edges.append((a, b))
        return True

    def add_call_site(self, a):
        if a in self.call_sites:
            return False
        self.call_sites.append(a)
        self.callee_numbers.append(self.db.func_number(self.db.first_code_ref(a)))
        return True

    def is_node(self, a):
        return a in self.node_set

    def next_insn(self, a):
        i = self.insn_pos.get(a)
        if i is None or i + 1 >= len(self.insns):
            return NO_ADDR
        return self.insns[i + 1]

    def in_body(self, a):
        return self.start <= a <= self.last

    # -- block discovery

    def enters_other_function(self, a):
        """A branch to an address where some other function begins: a tail call."""
        return a != self.start and a in self.db.function_starts

    def reach(self, a):
        """A branch destination: always a node, walked unless it is a tail call."""
        if not self.add_node(a):
            return
        if self.enters_other_function(a):
            cover("walk: tail call not walked")
            return
        if self.db.func_number(a) not in (-1, self.func_number):
            cover("walk: into the middle of another function")
        self.walk(a)

    def walk(self, a):
        db = self.db
        self.add_node(a)
        if a == NO_ADDR:
            return
        while True:
            self.add_insn(a)
            m = db.mnemonic(a, 1024)
            t = db.first_code_ref(a)
            n = db.next_item(a)
            if t != NO_ADDR and m[:1] == b"j":
                if m[:3].lower() == b"jmp":
                    if not self.in_body(a) and self.in_body(t):
                        self.add_edge(a, t)
                        return
                    self.add_edge(a, t)
                    if self.in_body(a) and not self.in_body(t):
                        self.reach(t)
                    # The item after the jump is no destination, and in the
                    # body it is this function's own.
                    if self.in_body(n):
                        if self.add_node(n):
                            self.walk(n)
                    self.reach(t)
                    return
                self.add_edge(a, n)
                self.add_edge(a, t)
                if self.in_body(a) and not self.in_body(t):
                    self.reach(t)
                self.reach(n)
                self.reach(t)
                return
            if m[:1] == b"j" and t == NO_ADDR:
                cover("walk: j without target")
            if db.is_call(a):
                self.add_call_site(a)
            if not self.in_body(a) and m[:3].lower() == b"ret":
                return
            if a == self.last:
                return
            if n == NO_ADDR:
                return
            a = n

    def analyze(self):
        if self.last == NO_ADDR:
            cover("function: no item before its end")
        self.walk(self.start)
        for _, to in list(self.edges):
            self.add_node(to)
        self.build_crc_table()
        self.compute_code_crc()
        self.compute_text_digest()

    # -- normalizer

    def normalize_insn(self, a):
        """The normalized text, or None when the host does not flag a as code."""
        db = self.db
        if db.flags(a) & 0x600 != 0x600:
            return None
        text = plain_text(db.mnemonic(a, 1024), 1024)
        n = 0
        op = plain_text(db.operand_text(a, n, 512), 512)
        while op:
            r = op
            if r[:6].lower() == b"large ":
                r = r[6:]
            if r[:3].lower() == b"ds:":
                r = r[3:]
                k = r.find(b"[")
                if k >= 0:
                    r = r[k:]
            if r[:3].lower() == b"fs:":
                r = r[3:]
            if r[:3].lower() == b"ss:":
                r = r[3:]
            if b")" in r or b" ptr " in r:
                pass
            elif any(r[:len(p)].lower() == p for p in LOCATION_PREFIXES):
                pass
            else:
                if len(text) + 1 + len(r) > 1023:
                    cover("normalize: text cut at 1023")
                text = (text + b" " + r)[:1023]
            n += 1
            if n >= OPERAND_GUARD:
                cover("normalize: operand guard")
                break
            op = plain_text(db.operand_text(a, n, 512), 512)
        return text

    def normalized_or_empty(self, a):
        t = self.normalize_insn(a)
        return b"" if t is None else t

    # -- fingerprints

    def build_crc_table(self):
        table = []
        for i in range(256):
            v = i
            for _ in range(8):
                v = (v >> 1) ^ 0xEDB88320 if v & 1 else v >> 1
            table.append(v)
        self.crc_table = table

    def order(self):
        p = self.start
        while p != NO_ADDR:
            yield p
            p = self.next_insn(p)

    def compute_code_crc(self):
        db = self.db
        crc = 0xFFFFFFFF
        for p in self.order():
            size = db.decode(p)
            if db.is_call(p):
                continue
            m = plain_text(db.mnemonic(p, 16), 16)
            if db.first_code_ref(p) != NO_ADDR and m[:1] == b"j":
                continue
            for q in range(p, p + size):
                b = db.byte(q & MASK32)
                crc = self.crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8)
        self.code_crc = crc ^ 0xFFFFFFFF

    def compute_text_digest(self):
        h = hashlib.md5()
        for p in self.order():
            t = self.normalize_insn(p)
            if t is not None:
                h.update(t)
        self.text_digest = h.hexdigest()

    # -- graph file

    def owning_node(self, a):
        if a == NO_ADDR or self.is_node(a):
            return a
        cover("owning node: stepped back")
        a = self.db.prev_item(a)
        while a != NO_ADDR and not self.is_node(a):
            a = self.db.prev_item(a)
        if a == NO_ADDR:
            cover("owning node: none found")
        return a

    def gdl(self):
        db = self.db
        out = bytearray()
        yn = lambda v: b"yes" if v else b"no"

        def key(k):
            return b"\t" + (k + b":").ljust(22)

        out += b"graph:\n{\n"
        out += key(b"title") + b'"graph of %08x"\n' % self.nodes[0]
        out += key(b"manhattan_edges") + yn(self.manhattan_edges) + b"\n"
        out += key(b"splines") + yn(self.splines) + b"\n"
        out += key(b"finetuning") + yn(self.finetuning) + b"\n"
        out += key(b"layoutalgorithm") + self.layoutalgorithm + b"\n"
        out += key(b"layout_downfactor") + b"%d\n" % self.layout_downfactor
        out += key(b"xlspace") + b"%d\n" % self.xlspace
        out += key(b"xspace") + b"%d\n" % self.xspace
        out += key(b"color") + self.graph_color + b"\n"
        out += b"\n\t// Color Palette\n"
        for e in range(32, 74):
            out += b"\tcolorentry %d: %03d %03d %03d" % ((e,) + PALETTE_SPECIAL.get(e, (51, 51, 51)))
        out += b"\n"

        for n in self.nodes:
            out += b'\tnode: { title: "%08x" label: "\x0c72%08x:' % (n, n)
            if n == NO_ADDR:
                cover("node: NO_ADDR")
            if n != NO_ADDR:
                p = n
                while True:
                    line = db.disasm_line(p, 1024)
                    out += b"\n\x0c73%08x " % p + convert_label(line, self.strip_comments)
                    nxt = self.next_insn(p)
                    if self.is_node(nxt):
                        break
                    if not self.in_body(p):
                        text = self.normalized_or_empty(p)
                        t = db.first_code_ref(p)
                        if text[:3].lower() == b"jmp" and self.in_body(t):
                            cover("label: outlying jmp into the body ends it")
                            break
                        if text[:3].lower() == b"ret":
                            cover("label: outlying ret ends it")
                            break
                    p = nxt
                    if p == NO_ADDR:
                        break
            if n == self.start:
                out += b'" borderwidth: 5 color: %s }\n' % self.node_color
            elif n != NO_ADDR and self.in_body(n):
                out += b'" color: %s }\n' % self.node_color
            else:
                out += b'" color: %s }\n' % self.outlying_color

        for frm, to in self.edges:
            out += b'\tedge: { sourcename: "%08x" targetname: "%08x"' % (self.owning_node(frm), to)
            q = frm
            branch = None
            while q != NO_ADDR:
                t = db.first_code_ref(q)
                if t != NO_ADDR:
                    text = self.normalized_or_empty(q)
                    if text[:1] == b"j":
                        branch = (text, t)
                        if q != frm:
                            cover("branch: found past the edge's own instruction")
                        break
                q = self.next_insn(q)
            if branch is None:
                # The search ran past the discovery order: colour after the edge's own instruction.
                cover("branch: search ran past the discovery order")
                branch = (self.normalized_or_empty(frm), db.first_code_ref(frm))
            text, t = branch
            if text[:3].lower() == b"jmp":
                cover("edge: black")
                out += b" color: black }\n"
            elif t == to:
                cover("edge: green")
                out += b" color: green }\n"
            else:
                cover("edge: red")
                out += b" color: red }\n"

        # A blue edge runs from p into the next item in the address space, whatever
        # instruction discovery visited after p.
        for p in self.order():
            text = self.normalized_or_empty(p)
            if text[:3].lower() == b"ret":
                continue
            if text[:3].lower() == b"jmp":
                if db.first_code_ref(p) == NO_ADDR:
                    cover("blue: none from a jmp without a target")
                continue
            if db.first_code_ref(p) != NO_ADDR and text[:1] == b"j":
                continue
            nxt = db.next_item(p)
            if nxt == NO_ADDR:
                if self.is_node(NO_ADDR):
                    cover("blue: none from the last item though NO_ADDR is a node")
                continue
            if not self.is_node(nxt):
                continue
            if nxt != self.next_insn(p):
                cover("blue: next item is not next in discovery order")
            cover("edge: blue")
            out += b'\tedge: { sourcename: "%08x" targetname: "%08x" color: blue }\n' % (
                self.owning_node(p), nxt)
        out += b"}\n"
        return bytes(out)


def colour_escape(c):
    return b"\x0c%02d" % (31 + c) if 1 <= c <= 40 else b"\x0c32"


def convert_label(line, strip_comments, cap=1023):
    line = bytearray(line[:1023])
    if strip_comments:
        k = line.find(b";")
        if k > 0 and line[k - 1] == 0x20:
            cover("label: comment cut")
            j = k
            while j > 0 and line[j - 1] == 0x20:
                j -= 1
            del line[j:]
    else:
        line = line.replace(b'"', b"'")
    end = len(line)
    line += b"\0"
    out = bytearray()

    def put(bs):
        out.extend(bs[:max(0, cap - len(out))])

    i = 0
    while i < end:
        b = line[i]
        if b == 1:
            c = line[i + 1]
            put(colour_escape(c))
            if c == 0:
                break
            if c == 40:
                if i + 9 >= end:
                    cover("label: colour 40 runs past the end")
                    break
                i += 10
            else:
                i += 2
        elif b in (2, 4):
            if line[i + 1] == 0:
                break
            i += 2
        elif b == 3:
            e = line[i + 1]
            put(b"0x%02x" % e)
            if e == 0:
                break
            i += 2
        elif b in (0x5C, 0x22):
            if len(out) + 2 > cap:
                cover("label: escape pair does not fit")
                break
            out += b"\\" + bytes([b])
            i += 1
        else:
            put(bytes([b]))
            i += 1
    if len(out) == cap:
        cover("label: full at 1023")
    return bytes(out)


# ---------------------------------------------------------------- the command

FORM_FIELDS = [
    # (label key, kind, buttons or None, default)
    ("edgetype", "radio", ["manhattan", "splines"], 1),
    ("layoutalgorithm", "radio", ["minbackward", "mindepthslow", "maxdepthslow"], 1),
    ("enablefinetuning", "radio", ["yes", "no"], 0),
    ("stripcomments", "radio", ["yes", "no"], 1),
    ("layoutdownfactor", "number", None, 100),
    ("xlinespace", "number", None, 20),
    ("xnodespace", "number", None, 30),
]


def field_key(label):
    return label.replace(" ", "").replace("-", "").lower()


def answer_form(sets):
    """The seven answers for `--set` pairs, or UsageError for a field or value the form lacks."""
    answers = [f[3] for f in FORM_FIELDS]
    for field, value in sets:
        k = field_key(field)
        idx = [i for i, f in enumerate(FORM_FIELDS) if f[0] == k]
        if not idx:
            raise UsageError("no field %r" % field)
        i = idx[0]
        _, kind, buttons, _ = FORM_FIELDS[i]
        if kind == "radio":
            names = [b.lower() for b in buttons]
            if value.lower() not in names:
                raise UsageError("no button %r" % value)
            answers[i] = names.index(value.lower())
        else:
            if not re.fullmatch(r"-?[0-9]+", value):
                raise UsageError("not a number %r" % value)
            v = int(value)
            if not -2**31 <= v < 2**31:
                raise UsageError("number out of range %r" % value)
            answers[i] = v
    return answers


class Result:
    def __init__(self, status, stdout=b"", stderr=b"", gdl=None, usage=False):
        self.status, self.stdout, self.stderr, self.gdl = status, stdout, stderr, gdl
        # Usage errors and refusals: the line's wording is the command's own.
        self.usage = usage


def parse_address(text):
    """`--address`: hexadecimal after "0x", or decimal, within 32 bits."""
    if re.fullmatch(r"0x[0-9a-fA-F]+", text):
        value = int(text[2:], 16)
    elif re.fullmatch(r"[0-9]+", text):
        value = int(text)
    else:
        raise UsageError("not an address")
    if value > MASK32:
        raise UsageError("not a 32-bit address")
    return value


def select_address(db, address, function):
    if address is not None:
        return parse_address(address) if isinstance(address, str) else address
    if function is not None:
        for start, _, name in db.functions:
            if name == function:
                return start
        raise UsageError("unknown function")
    if db.cursor is not None:
        return db.cursor
    raise UsageError("no address")


def run_graph(raw, address=None, function=None, output=None, sets=(), cancel=False,
              output_openable=True):
    """`qtrell graph`.  `output` is the path written on success (the host's temporary name)."""
    try:
        db = Database.from_bytes(raw)
        cur = select_address(db, address, function)
    except (LoadError, UsageError):
        return Result(2, usage=True)
    # plugin_init
    if db.processor != b"metapc":
        return Result(1, stderr=b"[!] Detected an incompatible non-metapc CPU type: %s\n" % db.processor)
    # plugin_run
    number = db.func_number(cur)
    if number == -1:
        return Result(1, stderr=(WARNING_FORMAT % cur).encode() + b"\n")
    # The form is read when it is shown, so a field or value it lacks is an error even
    # when the answer is cancel.
    try:
        edge, algo, fine, strip, down, xl, xs = answer_form(sets)
    except UsageError:
        return Result(2, usage=True)
    if cancel:
        return Result(1)
    g = FunctionGraph(db, number)
    if edge == 0:
        g.manhattan_edges, g.splines = True, False
    elif edge == 1:
        g.manhattan_edges, g.splines = False, True
    if algo in (0, 1, 2):
        g.layoutalgorithm = [b"minbackward", b"mindepthslow", b"maxdepthslow"][algo]
    if fine in (0, 1):
        g.finetuning = fine == 0
    if strip in (0, 1):
        g.strip_comments = strip == 0
    g.layout_downfactor, g.xlspace, g.xspace = down, xl, xs
    g.analyze()
    path = output.encode() if isinstance(output, str) else output
    if not output_openable:
        return Result(1, stderr=b"graph> Failed to open %s for writing.\n" % path)
    return Result(0, stdout=path + b"\n", gdl=g.gdl())


def listed_name(name):
    """A name as the listings print it: control bytes as \\xNN, backslashes doubled."""
    out = bytearray()
    for byte in name:
        if byte < 0x20 or byte == 0x7F:
            out += b"\\x%02x" % byte
        elif byte == 0x5C:
            out += b"\\\\"
        else:
            out.append(byte)
    return bytes(out)


def run_fingerprint(raw, address=None, function=None):
    try:
        db = Database.from_bytes(raw)
        if address is not None:
            numbers = [db.func_number(select_address(db, address, None))]
            if numbers[0] == -1:
                raise UsageError("no function")
        elif function is not None:
            numbers = [db.func_number(select_address(db, None, function))]
        else:
            numbers = list(range(len(db.functions)))
    except (LoadError, UsageError):
        return Result(2, usage=True)
    out = bytearray()
    for n in numbers:
        g = FunctionGraph(db, n)
        g.analyze()
        out += b"%08x %08x %s %s\n" % (g.start, g.code_crc, g.text_digest.encode(), listed_name(g.func_name))
    return Result(0, stdout=bytes(out))
