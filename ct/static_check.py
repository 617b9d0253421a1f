#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The static constant-time check: the machine code of built binaries.

    static_check.py [options] BINARY...

Reads each BINARY (the programs, libquorv; x86-64) as the compiler made it,
decoded by objdump, with its debug information (-g, read through readelf),
and reports, in every function that handles secrets:
  branch    a conditional jump whose flags derive from a secret;
  address   a load or store whose address register derives from one, or any
            gather or scatter (its index is a vector);
  jump      an indirect jump or call through such a register;
  divide    a div or idiv fed by such a value (its time depends on it);
  call      a call to a C library function whose time depends on the bytes
            it reads (memcmp, bcmp, strcmp, strlen...).

Which functions handle secrets is derived, not listed: the secret entry points
(ct/static-entries.txt, by qualified name) and everything their code calls or
takes the address of, transitively. Inlining is read from the debug
information, so that an inlined copy of a function belongs to the function it
was inlined into: a copy inlined into a public function (verification's lane
sums) is public there, and one inlined into a secret function is secret,
whatever its name. A function whose name says it is variable time
("vartime") takes public values by the library's own convention: neither its
copies nor its callees are secret.

The taint is followed per basic block, each register in one of three
classes: SECRET (a vector or mask register not set in the block from clean
values, a byte or 16-bit half loaded from memory, the result of a memcmp-like
call, two loaded words mixed bitwise or multiplied, and anything computed from
these), WORD (a whole 32- or 64-bit word loaded from memory: compared, added,
shifted or masked by a constant, a length, count or pointer) and CLEAN.
General registers are CLEAN at the start of a block. Only SECRET is a finding.
Loads from rip-relative constants and from the thread block (fs:, the canary)
are CLEAN. A branch to __stack_chk_fail (or another __*_chk_fail) is the stack
protector's check of its canary, public by construction.

ct/static-allowed.txt lists, each with its reason, what is public by
construction: "public FUNCTION" (its copies and callees are not secret),
"KIND FUNCTION" (the findings of KIND whose innermost function is FUNCTION)
and "KIND FUNCTION in OUTER" (only those in a copy inlined into OUTER); names
may be glob patterns. An entry that matches nothing in any of the binaries is
stale and fails the check, like an entry point that names nothing.

Exit status 0 when nothing is found, 1 on a finding or a stale entry, 2 on a
usage error, a binary without debug information or another machine's code.
"""

import argparse
import concurrent.futures
import fnmatch
import os
import re
import subprocess
import sys
import time

try:
    from elftools.elf.elffile import ELFFile
    from elftools.elf.sections import SymbolTableSection
except ImportError as e:  # pragma: no cover - scripts/setup installs it
    sys.exit(f"static_check: {e}: install python3-pyelftools")

# C library functions whose running time depends on the bytes they read.
VARIABLE_TIME_CALLS = {
    "memcmp", "bcmp", "strcmp", "strncmp", "strlen", "strnlen", "memchr",
    "strchr", "__memcmpeq", "__memcmp_chk",
}
CHK_FAIL = re.compile(r"^__\w*chk_fail$")

GPR_FAMILIES = [
    ("rax", "eax", "ax", "al", "ah"), ("rbx", "ebx", "bx", "bl", "bh"),
    ("rcx", "ecx", "cx", "cl", "ch"), ("rdx", "edx", "dx", "dl", "dh"),
    ("rsi", "esi", "si", "sil"), ("rdi", "edi", "di", "dil"),
    ("rbp", "ebp", "bp", "bpl"), ("rsp", "esp", "sp", "spl"),
] + [(f"r{i}", f"r{i}d", f"r{i}w", f"r{i}b") for i in range(8, 16)]
GPR = {name: fam[0] for fam in GPR_FAMILIES for name in fam}
CALLER_SAVED = {"rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"}
VECTOR = re.compile(r"^(xmm|ymm|zmm)\d+$|^k[0-7]$")
ZERO_IDIOMS = {"xor", "sub", "pxor", "vpxor", "vpxord", "vpxorq", "xorps",
               "vxorps", "sbb"}


CLEAN, WORD, SECRET = 0, 1, 2


def _vkey(name):
    """The register a vector name is part of: xmm3, ymm3 and zmm3 are v3."""
    return name if name.startswith("k") else "v" + name[3:]


def is_vector(name):
    return bool(VECTOR.match(name))


# ---- debug information --------------------------------------------------


class Instance:
    """One copy of a function in the machine code: the out-of-line body
    (parent None) or one inlined copy inside its parent."""

    __slots__ = ("node", "parent", "ranges", "entry", "depth")

    def __init__(self, node, parent, ranges, depth):
        self.node, self.parent, self.ranges, self.depth = node, parent, ranges, depth
        self.entry = False

    def root(self):
        i = self
        while i.parent is not None:
            i = i.parent
        return i


class Dwarf:
    """Functions (nodes: qualified names) and their copies (instances), read
    from readelf's dump of .debug_info (much faster than parsing it here)
    and from .debug_rnglists or .debug_ranges, decoded here."""

    KEEP = {"DW_TAG_namespace", "DW_TAG_class_type", "DW_TAG_structure_type",
            "DW_TAG_union_type", "DW_TAG_subprogram", "DW_TAG_inlined_subroutine",
            "DW_TAG_lexical_block", "DW_TAG_try_block", "DW_TAG_catch_block",
            "DW_TAG_compile_unit"}
    WANT = {"DW_AT_name", "DW_AT_abstract_origin", "DW_AT_specification",
            "DW_AT_low_pc", "DW_AT_high_pc", "DW_AT_ranges", "DW_AT_comp_dir"}

    def __init__(self, path, elf, source_root):
        self.instances = []
        self.names = {}
        rng = elf.get_section_by_name(".debug_rnglists")
        self.rnglists = rng.data() if rng is not None else b""
        old = elf.get_section_by_name(".debug_ranges")
        self.ranges4 = old.data() if old is not None else b""
        if elf.get_section_by_name(".debug_info") is None:
            return
        readelf = subprocess.Popen(["readelf", "--debug-dump=info", "-W", path],
                                   stdout=subprocess.PIPE)
        # Only the lines read below: grep sifts them faster than Python.
        dump = subprocess.run(
            ["grep", "-E", r"^ <|DW_AT_specification[ :]|DW_AT_(name|"
             r"abstract_origin|low_pc|high_pc|ranges|comp_dir)[ :]"], stdin=readelf.stdout,
            capture_output=True, text=True, errors="replace").stdout
        readelf.stdout.close()
        if readelf.wait() != 0:
            raise RuntimeError(f"readelf failed on {path}")
        self.dies = dies = {}
        stack = []  # (depth, offset) of the kept ancestors
        cur = None
        for line in dump.splitlines():
            if line.startswith(" <"):
                # " <2><3e>: Abbrev Number: 5 (DW_TAG_member)"
                close = line.index(">", 2)
                depth = int(line[2:close])
                off = int(line[close + 2:line.index(">", close + 2)], 16)
                lp = line.rfind("(")
                tag = line[lp + 1:-1] if lp > 0 and line.endswith(")") else ""
                while stack and stack[-1][0] >= depth:
                    stack.pop()
                if tag in self.KEEP:
                    cur = {"tag": tag, "parent": stack[-1][1] if stack else None}
                    dies[off] = cur
                    stack.append((depth, off))
                    if tag == "DW_TAG_compile_unit":
                        cu = cur
                    cur["cu"] = cu
                else:
                    cur = None
                continue
            if cur is None or "DW_AT_" not in line:
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                continue
            at = parts[1].rstrip(":")
            if at not in self.WANT:
                continue
            value = line[line.index(": ", line.index(at)) + 2:]
            cur[at] = value
        for off, d in dies.items():
            if d["tag"] == "DW_TAG_compile_unit":
                d["ours"] = self._ours(_value(d.get("DW_AT_name")),
                                       _value(d.get("DW_AT_comp_dir")), source_root)
                lo = d.get("DW_AT_low_pc")
                d["base"] = int(_value(lo), 16) if lo else 0
        instance_of = {}
        for off, d in dies.items():  # readelf prints parents before children
            if d["tag"] not in ("DW_TAG_subprogram", "DW_TAG_inlined_subroutine"):
                continue
            if not d["cu"].get("ours"):
                continue
            ranges = self._ranges(d)
            if not ranges:
                continue
            parent = d["parent"]
            pinst = None
            while parent is not None:
                if parent in instance_of:
                    pinst = instance_of[parent]
                    break
                parent = dies[parent]["parent"]
            if d["tag"] == "DW_TAG_inlined_subroutine" and pinst is None:
                continue
            if d["tag"] == "DW_TAG_subprogram":
                pinst = None  # a nested function body is its own
            inst = Instance(self.name_of(off), pinst, ranges,
                            0 if pinst is None else pinst.depth + 1)
            instance_of[off] = inst
            self.instances.append(inst)

    @staticmethod
    def _ours(name, comp_dir, root):
        if not name or name.startswith("<"):
            return False
        if not os.path.isabs(name):
            # the build maps the source folder away: a path relative to it
            # (or, without the map, to a build folder inside it)
            path = os.path.join(root, name)
            if not os.path.exists(path) and comp_dir:
                path = os.path.join(comp_dir, name)
            return not os.path.isabs(path) or _inside(path, root) or \
                os.path.exists(os.path.join(root, name))
        return _inside(name, root)

    def _ranges(self, d):
        lo = d.get("DW_AT_low_pc")
        hi = d.get("DW_AT_high_pc")
        if lo and hi:
            lo_v = int(_value(lo), 16)
            hi_v = int(_value(hi), 16)
            if not hi.startswith("(addr)"):
                hi_v += lo_v
            return [(lo_v, hi_v)] if hi_v > lo_v else []
        r = d.get("DW_AT_ranges")
        if r:
            off = int(_value(r), 16)
            base = d["cu"]["base"]
            if self.rnglists and not r.startswith("(data"):
                return _rnglist(self.rnglists, off, base)
            return _ranges4(self.ranges4, off, base)
        return []

    def _origin(self, off):
        for _ in range(8):
            d = self.dies.get(off)
            if d is None:
                return off
            ref = d.get("DW_AT_abstract_origin") or d.get("DW_AT_specification")
            if not ref:
                return off
            off = int(ref[ref.index("<0x") + 3:ref.index(">", ref.index("<0x"))], 16)
        return off

    def name_of(self, off):
        off = self._origin(off)
        if off in self.names:
            return self.names[off]
        d = self.dies.get(off, {})
        parts = [_value(d.get("DW_AT_name")) or "(unnamed)"]
        p = d.get("parent")
        while p is not None:
            pd = self.dies[p]
            tag = pd["tag"]
            if tag == "DW_TAG_compile_unit":
                break
            if tag == "DW_TAG_namespace":
                parts.append(_value(pd.get("DW_AT_name")) or "(anonymous namespace)")
            elif tag in ("DW_TAG_class_type", "DW_TAG_structure_type", "DW_TAG_union_type"):
                parts.append(_value(pd.get("DW_AT_name")) or "(anonymous)")
            elif tag in ("DW_TAG_subprogram", "DW_TAG_inlined_subroutine"):
                parts.append(self.name_of(p))
                break
            p = pd["parent"]
        name = "::".join(reversed(parts))
        self.names[off] = name
        return name


def _inside(path, root):
    return os.path.realpath(path).startswith(os.path.realpath(root) + os.sep)


def _value(v):
    """The value of a readelf attribute: "(strp) (offset: 0x1c): text"."""
    if v is None:
        return None
    if v.startswith("("):
        v = v[v.index(")") + 1:].lstrip()
        if v.startswith("(") and "): " in v:
            v = v[v.index("): ") + 3:]
    return v.strip()


def _uleb(data, i):
    result = shift = 0
    while True:
        b = data[i]
        i += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return result, i


def _rnglist(data, i, base):
    """One list of .debug_rnglists at offset i (no .debug_addr forms)."""
    out = []
    while i < len(data):
        kind = data[i]
        i += 1
        if kind == 0:  # end_of_list
            break
        if kind == 4:  # offset_pair
            a, i = _uleb(data, i)
            b, i = _uleb(data, i)
            out.append((base + a, base + b))
        elif kind == 5:  # base_address
            base = int.from_bytes(data[i:i + 8], "little")
            i += 8
        elif kind == 6:  # start_end
            a = int.from_bytes(data[i:i + 8], "little")
            b = int.from_bytes(data[i + 8:i + 16], "little")
            i += 16
            out.append((a, b))
        elif kind == 7:  # start_length
            a = int.from_bytes(data[i:i + 8], "little")
            n, i = _uleb(data, i + 8)
            out.append((a, a + n))
        else:
            raise ValueError(f"range list entry kind {kind} at {i - 1:#x} is not read here")
    return [(a, b) for a, b in out if b > a]


def _ranges4(data, i, base):
    out = []
    while i + 16 <= len(data):
        a = int.from_bytes(data[i:i + 8], "little")
        b = int.from_bytes(data[i + 8:i + 16], "little")
        i += 16
        if a == 0 and b == 0:
            break
        if a == 0xFFFFFFFFFFFFFFFF:
            base = b
            continue
        out.append((base + a, base + b))
    return [(a, b) for a, b in out if b > a]


# ---- machine code ---------------------------------------------------------
#
# Decoded by binutils' objdump (Intel syntax), which knows every AVX-512
# extension the lanes use; each instruction's registers read and written are
# modelled below, conservatively: a destination takes the class of all the
# operands, implicit operands are listed.

SIZES = {"BYTE": 1, "WORD": 2, "DWORD": 4, "QWORD": 8, "TBYTE": 10,
         "XMMWORD": 16, "YMMWORD": 32, "ZMMWORD": 64}
REG_TOKEN = re.compile(r"\b([re]?[abcd]x|[abcd][lh]|[re]?[sd]il?|[re]?[sb]pl?|"
                       r"r\d+[bwd]?|[xyz]mm\d+|k[0-7])\b")
LINE = re.compile(r"^\s*([0-9a-f]+):\t(.*)$")
PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "bnd", "notrack",
            "data16", "addr32", "cs", "ds", "es", "ss", "rex", "rex.W", "rex.B",
            "rex.R", "rex.X", "rex.WB", "rex.WR", "rex.WX", "rex.RB", "rex.XB"}
FLAG_READERS = re.compile(r"^(j(?!mp)\w+|cmov\w+|set\w+|adc|sbb|adcx|adox|rcl|rcr|pushf)$")
FLAG_WRITERS = re.compile(
    r"^(add|sub|and|or|xor|cmp|test|inc|dec|neg|shl|shr|sar|sal|rol|ror|rcl|"
    r"rcr|adc|sbb|adcx|adox|bt|btr|bts|btc|bsf|bsr|tzcnt|lzcnt|popcnt|imul|"
    r"mul|div|idiv|shld|shrd|andn|bextr|blsi|blsr|blsmsk|bzhi|cmpxchg|xadd|"
    r"v?u?comis[sd]|v?ptest|kortest[bwdq]|ktest[bwdq]|vtestp[sd]|cmps[bwdq]?|scas[bwdq]?)$")
NO_DEST = re.compile(r"^(cmp|test|bt|push|v?u?comis[sd]|v?ptest|kortest[bwdq]|"
                     r"ktest[bwdq]|vtestp[sd]|prefetch\w*|nop\w*|endbr64|"
                     r"clflush\w*|[lsm]fence|pause|ud2|hlt|int3)$")
WRITE_ONLY_DEST = re.compile(
    r"^(mov\w*|lea|set\w+|pop|cvt\w+|kmov[bwdq]|pext|pdep|andn|bzhi|shlx|"
    r"shrx|sarx|rorx|popcnt|lzcnt|tzcnt|bsf|bsr|v\w+|pmovmskb|movmskp[sd]|"
    r"pextr[bwdq]|extractps|bswap)$")


class Op:
    __slots__ = ("kind", "reg", "base", "index", "seg", "size", "text", "regs")

    def __init__(self, text):
        self.text = text
        self.reg = self.base = self.index = self.seg = None
        self.size = 8
        self.regs = REG_TOKEN.findall(text)  # every register it names
        if "[" in text or re.search(r"\b[cdefgs]s:", text):
            self.kind = "mem"
            m = re.match(r"^(\w+) PTR ", text)
            if m:
                self.size = SIZES.get(m.group(1), 8)
            seg = re.search(r"\b([cdefgs]s):", text)
            self.seg = seg.group(1) if seg else None
            inside = text[text.index("[") + 1:text.rindex("]")] if "[" in text else ""
            for term in re.split(r"[+-]", inside):
                term = term.strip()
                if "*" in term:
                    self.index = term.split("*")[0]
                elif re.fullmatch(r"[a-z]+\d*[a-z]*", term) and not term.startswith("0x"):
                    if self.base is None:
                        self.base = term
                    else:
                        self.index = term
            self.regs = [r for r in self.regs if r in (self.base, self.index)]
        elif re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", text):
            self.kind = "imm"
            self.regs = []
        else:
            self.kind = "reg"
            self.reg = self.regs[0] if self.regs else text
            self.size = _reg_size(self.reg)


def _reg_size(name):
    if name in GPR:
        if re.fullmatch(r"r\d+b|[abcd][lh]|[sd]il|[sb]pl", name):
            return 1
        if re.fullmatch(r"r\d+w|[abcd]x|[sd]i|[sb]p", name):
            return 2
        if re.fullmatch(r"r\d+d|e\w\w", name):
            return 4
        return 8
    return 64


class Insn:
    __slots__ = ("address", "next", "mnemonic", "prefixes", "_ops", "_rest", "target",
                 "target_name", "comment_address", "text")

    def __init__(self, address, text):
        self.address = address
        self.next = None
        self.text = text
        self.target = self.target_name = self.comment_address = None
        code, _, comment = text.partition("#")
        words = code.split()
        self.prefixes = []
        while words and words[0] in PREFIXES:
            self.prefixes.append(words.pop(0))
        self.mnemonic = words[0] if words else ""
        rest = code.split(None, len(self.prefixes) + 1)
        rest = rest[len(self.prefixes) + 1] if len(rest) > len(self.prefixes) + 1 else ""
        m = re.match(r"^([0-9a-f]+) <([^>]*)>\s*$", rest.strip())
        if m and (self.mnemonic.startswith("j") or self.mnemonic in ("call", "loop", "xbegin")):
            self.target = int(m.group(1), 16)
            self.target_name = m.group(2)
            self._ops = []
        else:
            self._ops = None
        self._rest = rest.strip()
        cm = re.match(r"\s*([0-9a-f]+) <([^>]*)>", comment)
        if cm:
            self.comment_address = int(cm.group(1), 16)

    @property
    def ops(self):
        """The operands, parsed when first asked for."""
        if self._ops is None:
            self._ops = [Op(t.strip()) for t in _split_operands(self._rest)] \
                if self._rest else []
        return self._ops

    @property
    def is_call(self):
        return self.mnemonic == "call"

    @property
    def is_jump(self):
        return self.mnemonic.startswith("j") or self.mnemonic.startswith("loop")

    @property
    def ends_block(self):
        return self.is_jump or self.mnemonic in ("ret", "ud2", "hlt") or \
            self.mnemonic.startswith("ret")


def _split_operands(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return out


def disassemble(path):
    dump = subprocess.run(["objdump", "-d", "-M", "intel", "--no-show-raw-insn", "-w",
                           "-j", ".text", path], capture_output=True, text=True,
                          errors="replace", check=True).stdout
    insns = []
    for line in dump.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        text = m.group(2).strip()
        if not text or text.startswith("(bad)") or text.startswith(".byte"):
            continue
        insns.append(Insn(int(m.group(1), 16), text))
    for a, b in zip(insns, insns[1:]):
        a.next = b.address
    return insns


class Finding:
    __slots__ = ("binary", "kind", "function", "outer", "address", "text", "chain")

    def __init__(self, binary, kind, instance, address, text):
        self.binary, self.kind = binary, kind
        self.function, self.outer = instance.node, instance.root().node
        self.address, self.text = address, text
        self.chain = []  # innermost first
        while instance is not None:
            self.chain.append(instance.node)
            instance = instance.parent


class NotX86(Exception):
    pass


class Binary:
    def __init__(self, path, source_root):
        self.path = path
        with open(path, "rb") as f:
            elf = ELFFile(f)
            if elf["e_machine"] != "EM_X86_64":
                raise NotX86(f"{path}: {elf['e_machine']}: the check reads x86-64 code only")
            self.dwarf = Dwarf(path, elf, source_root)
            self.symbols = {}  # address -> name (functions)
            for sec in elf.iter_sections():
                if isinstance(sec, SymbolTableSection):
                    for sym in sec.iter_symbols():
                        if sym["st_info"]["type"] == "STT_FUNC" and sym["st_value"]:
                            self.symbols.setdefault(sym["st_value"], sym.name)
            self.by_name = {name: a for a, name in self.symbols.items()}


def attribute(insns, instances):
    """The innermost instance that holds each instruction (None: not ours)."""
    intervals = []
    for inst in instances:
        for lo, hi in inst.ranges:
            intervals.append((lo, inst.depth, hi, inst))
    intervals.sort(key=lambda t: (t[0], t[1]))
    out = [None] * len(insns)
    stack = []
    k = 0
    for i, insn in enumerate(insns):
        a = insn.address
        while k < len(intervals) and intervals[k][0] <= a:
            stack.append(intervals[k])
            k += 1
        while stack and stack[-1][2] <= a:
            stack.pop()
        j = len(stack) - 1
        while j >= 0 and stack[j][2] <= a:
            j -= 1
        out[i] = stack[j][3] if j >= 0 else None
    return out


def _plain(name):
    """memcmp for "memcmp@plt", "memcmp@GLIBC_2.2.5" or "memcmp+0x0"."""
    return re.split(r"[@+]", name or "", 1)[0]


class Analysis:
    def __init__(self, binary, entries, public):
        self.b = binary
        self.entries = entries
        self.public = public
        self.insns = disassemble(binary.path)
        self.addr_index = {insn.address: i for i, insn in enumerate(self.insns)}
        self.owner = attribute(self.insns, binary.dwarf.instances)
        self.matched_entries = set()
        self.matched_public = set()
        self.library_calls = set()
        self.why = {}  # secret function -> (the function that reached it, where)

    def secret_instructions(self):
        """Indexes of the instructions in a secret context: inside a copy of
        an entry point, or in the body of a function that secret code calls
        or takes the address of (a fixpoint over the out-of-line bodies)."""
        for inst in self.b.dwarf.instances:
            hit = next((e for e in self.entries if _name_matches(inst.node, e)), None)
            if hit is not None:
                self.matched_entries.add(hit)
                inst.entry = True

        public_of = {}

        def is_public(name):
            if name not in public_of:
                pub = next((p for p in self.public if _name_matches(name, p)), None)
                public_of[name] = pub
            if public_of[name] is not None:
                self.matched_public.add(public_of[name])
                return True
            return "vartime" in name

        def inside_entry(inst):
            """1 inside an entry's copy, -1 inside a public function's copy
            below any entry (its code sees public values only), else 0."""
            while inst is not None:
                if inst.entry:
                    return 1
                if is_public(inst.node):
                    return -1
                inst = inst.parent
            return 0

        by_root = {}
        for i, inst in enumerate(self.owner):
            if inst is not None:
                by_root.setdefault(id(inst.root()), []).append(i)
        roots = {id(inst): inst for inst in self.b.dwarf.instances if inst.parent is None}
        secret_roots = set()
        secret = set()
        work = []
        below_public = set()
        for i, inst in enumerate(self.owner):
            if inst is None:
                continue
            where = inside_entry(inst)
            if where == 1:
                secret.add(i)
            elif where == -1:
                below_public.add(i)
        for rid, inst in roots.items():
            if inst.entry:
                secret_roots.add(rid)
                work.append(rid)

        def reach(i):
            insn = self.insns[i]
            targets = []
            if insn.target is not None:
                targets.append((insn.target, insn.target_name))
            if insn.comment_address is not None and insn.mnemonic == "lea":
                targets.append((insn.comment_address, None))
            for op in insn.ops if insn.mnemonic == "mov" else ():
                if op.kind == "imm":
                    value = int(op.text, 0) & 0xFFFFFFFFFFFFFFFF
                    if value in self.b.symbols:  # a function's address
                        targets.append((value, None))
            for t, name in targets:
                if name and name.endswith("@plt") and _plain(name) in self.b.by_name:
                    t = self.b.by_name[_plain(name)]  # our own, called through the PLT
                j = self.addr_index.get(t)
                inst = self.owner[j] if j is not None else None
                if inst is None:
                    if name and insn.is_call:
                        self.library_calls.add(_plain(name))
                    continue
                root = inst.root()
                if id(root) in secret_roots or root is self.owner[i].root():
                    continue
                if is_public(root.node):
                    continue
                secret_roots.add(id(root))
                self.why[root.node] = (self.owner[i].root().node, insn.address)
                work.append(id(root))

        for i in sorted(secret):
            reach(i)
        while work:
            rid = work.pop()
            for i in by_root.get(rid, ()):
                if i not in secret and i not in below_public:
                    secret.add(i)
                    reach(i)
        self.secret_roots = {roots[r].node for r in secret_roots if r in roots}
        return secret

    def check(self):
        secret = self.secret_instructions()
        findings = []
        leaders = {insn.target for insn in self.insns if insn.is_jump and insn.target}
        leaders |= set(self.b.symbols)
        for inst in self.b.dwarf.instances:
            if inst.parent is None:
                leaders |= {lo for lo, _ in inst.ranges}
        taint, flags = {}, CLEAN
        ends_block = True
        for i, insn in enumerate(self.insns):
            if ends_block or insn.address in leaders:
                taint, flags = {}, CLEAN
            ends_block = insn.ends_block
            if i not in secret:
                continue
            owner = self.owner[i]

            def report(kind, why, insn=insn, owner=owner):
                findings.append(Finding(self.b.path, kind, owner, insn.address,
                                        f"{insn.text}: {why}"))
            taint, flags = self.step(insn, taint, flags, report)
        return findings

    def chk_fail_path(self, addr):
        """Whether the code at addr calls a __*_chk_fail within a few
        instructions (the stack protector's failure path)."""
        j = self.addr_index.get(addr)
        if j is None:
            return False
        for insn in self.insns[j:j + 4]:
            if insn.is_call or insn.mnemonic == "jmp":
                return bool(CHK_FAIL.match(_plain(insn.target_name)))
        return False

    def step(self, insn, taint, flags, report):
        """One instruction of the taint pass: reports its findings and
        returns the registers' and the flags' classes after it (CLEAN; WORD:
        a whole word of 4 or 8 bytes loaded from memory, a length, count or
        pointer when it is compared or added whole; SECRET: anything else that
        derives from memory, a vector or a mask register)."""
        m = insn.mnemonic
        ops = insn.ops

        def cls(name):
            if name is None:
                return CLEAN
            if is_vector(name):
                # unknown at the start of a block: lanes carry secrets
                return taint.get(_vkey(name), SECRET)
            return taint.get(GPR.get(name), CLEAN)

        load = CLEAN  # the class of what the instruction reads from memory
        for k, op in enumerate(ops):
            if op.kind != "mem":
                continue
            if m == "lea" or m.startswith(("nop", "prefetch")):
                continue  # no access, or none whose time depends on it
            if op.index and is_vector(op.index):
                report("address", "a gather or scatter (its index is a vector)")
            elif cls(op.base) == SECRET or cls(op.index) == SECRET:
                report("address", "the address derives from a secret")
            if op.base == "rip" or op.seg in ("fs", "gs"):
                continue  # constants and globals, the canary, thread data
            if k == 0 and (WRITE_ONLY_DEST.match(m) and not m.startswith("cmov")) \
                    and len(ops) > 1:
                continue  # a store only
            load = WORD if op.size in (4, 8) else SECRET
        srcs = ops if NO_DEST.match(m) or not WRITE_ONLY_DEST.match(m) or \
            m.startswith("cmov") else ops[1:]
        names = []
        for op in srcs:
            if op.kind == "reg":
                names.append(op.reg)
            elif op.kind == "mem" and m == "lea":
                names += [r for r in (op.base, op.index) if r]
            names += [r for r in op.regs if r.startswith("k")]  # {k1} masks
        if ops and ops[0].kind == "reg" and "{k" in ops[0].text:
            names += [r for r in ops[0].regs if r.startswith("k")]
            if "{z}" not in ops[0].text:
                names.append(ops[0].reg)  # merge masking keeps some old lanes
        if m in ("mul", "div", "idiv") or m == "imul" and len(ops) == 1:
            names += ["rax", "rdx"]
        elif m in ("mulx",):
            names.append("rdx")
        elif m in ("cqo", "cdq", "cdqe", "cwde"):
            names.append("rax")
        reg_cls = max((cls(n) for n in names), default=CLEAN)
        cond_jump = insn.is_jump and m != "jmp"

        # sinks
        if cond_jump:
            if flags == SECRET or (m in ("jrcxz", "jecxz") and cls("rcx") == SECRET):
                if not (self.chk_fail_path(insn.target) or self.chk_fail_path(insn.next)):
                    report("branch", "the condition derives from a secret")
            return taint, flags
        if (insn.is_jump or insn.is_call) and insn.target is None and ops:
            if ops[0].kind == "reg" and cls(ops[0].reg) == SECRET or \
                    ops[0].kind == "mem" and load == SECRET:
                report("jump", "the target derives from a value loaded or computed")
        if m in ("div", "idiv") and max(reg_cls, load) == SECRET:
            report("divide", "its time depends on a secret operand")
        if m in ("cmps", "cmpsb", "scas", "scasb") and insn.prefixes:
            report("call", "a repeated string comparison takes variable time")
        if insn.is_call:
            name = _plain(insn.target_name)
            varies = name in VARIABLE_TIME_CALLS
            if varies:
                report("call", f"{name} takes time that depends on the bytes it reads")
            taint = {r: c for r, c in taint.items() if r not in CALLER_SAVED}
            if varies:
                taint["rax"] = SECRET
            return taint, CLEAN
        if insn.is_jump:
            if m == "jmp" and _plain(insn.target_name) in VARIABLE_TIME_CALLS:
                report("call", f"{_plain(insn.target_name)} takes time that depends "
                       "on the bytes it reads")
            return taint, flags
        if m in ("cpuid", "rdtsc", "rdtscp", "xgetbv", "syscall"):
            return {r: c for r, c in taint.items() if r not in ("rax", "rbx", "rcx", "rdx", "r11")}, CLEAN

        # the class of the result
        imm = any(op.kind == "imm" for op in ops)
        same_regs = len(ops) == 2 and ops[0].kind == "reg" and ops[1].kind == "reg" and \
            ops[0].reg == ops[1].reg
        all_same = len(ops) >= 2 and all(op.kind == "reg" and op.reg == ops[0].reg
                                         for op in ops)
        if (m in ZERO_IDIOMS or m.startswith(("vpxor", "vxorp", "kxor", "vpsub"))) \
                and (same_regs or all_same) and m != "sbb":
            result = CLEAN
        elif m in ("mov", "movsxd", "xchg", "lea", "add", "sub", "inc", "dec", "cmp",
                   "neg", "not") or m.startswith("cmov") or imm or \
                m == "test" and same_regs:
            # copies, pointer and length arithmetic, whole comparisons, a word
            # with a constant: a word stays a word
            result = max(reg_cls, load)
            if m == "mov" and ops and ops[0].kind == "reg" and ops[0].size < 4 and load:
                result = SECRET
        elif m.startswith("set"):
            # a comparison of words is one of lengths or pointers
            result = SECRET if flags == SECRET else CLEAN
        else:
            # two words mixed bitwise or multiplied: what secret code does
            # with its limbs (and an inlined memcmp with its bytes)
            result = max(reg_cls, load)
            words = sum(1 for n in set(names) if cls(n) == WORD) + (load == WORD)
            if result == WORD and words >= 2:
                result = SECRET
        if FLAG_READERS.match(m) and flags == SECRET:
            result = SECRET

        new = dict(taint)
        written = []
        if ops and not NO_DEST.match(m) and ops[0].kind == "reg":
            written.append(ops[0].reg)
        if m == "xchg" and len(ops) > 1 and ops[1].kind == "reg":
            written.append(ops[1].reg)
        if m in ("mul", "div", "idiv") or m == "imul" and len(ops) == 1:
            written += ["rax", "rdx"]
        elif m == "mulx" and len(ops) > 1 and ops[1].kind == "reg":
            written.append(ops[1].reg)
        elif m in ("cqo", "cdq"):
            written.append("rdx")
        elif m in ("cdqe", "cwde"):
            written.append("rax")
        elif m.startswith(("stos", "movs", "lods")):
            written += ["rdi", "rsi", "rcx"]
            result = CLEAN if m.startswith(("stos", "movs")) else result
        elif m == "pop" and ops and ops[0].kind == "reg":
            result = WORD
        for n in written:
            if is_vector(n):
                if result == CLEAN:
                    new[_vkey(n)] = CLEAN
                else:
                    new.pop(_vkey(n), None)
                continue
            g = GPR.get(n)
            if g is None or g == "rsp":
                continue
            if result:
                new[g] = result
            else:
                new.pop(g, None)
        if FLAG_WRITERS.match(m):
            flags = result
        return new, flags


def _name_matches(name, pattern):
    """A qualified name against a name or a glob pattern ("std::optional*")."""
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatchcase(name, pattern)
    return name == pattern


def read_list(path, kinds):
    out = []
    if not path:
        return out
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 1)
            if len(parts) != 2 or parts[0] not in kinds:
                sys.exit(f"static_check: {path}:{n}: expected one of "
                         f"{', '.join(sorted(kinds))} and a function name")
            name, _, outer = parts[1].partition(" in ")
            out.append((parts[0], (name.strip(), outer.strip() or None), f"{path}:{n}"))
    return out


def source_lines(binary, addresses):
    if not addresses:
        return {}
    try:
        out = subprocess.run(["addr2line", "-e", binary, "-C"] + [hex(a) for a in addresses],
                             capture_output=True, text=True, check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return {}
    return dict(zip(addresses, out))


def analyse(path, source_root, entries, public, allowed, why):
    """One binary: its report lines, the entries and allowed lines it used."""
    try:
        b = Binary(path, source_root)
    except NotX86 as e:
        return str(e)
    if not b.dwarf.instances:
        return None
    a = Analysis(b, entries, public)
    findings = a.check()
    kept, used = [], set()
    for f in findings:
        hit = next((src for kind, (name, outer), src in allowed if kind == f.kind and
                    _name_matches(f.function, name) and
                    (outer is None or any(_name_matches(fn, outer) for fn in f.chain[1:]))),
                   None)
        if hit:
            used.add(hit)
        else:
            kept.append(f)
    lines = source_lines(path, sorted({f.address for f in kept}))
    out = []
    base = os.path.basename(path)
    for f in kept:
        where = re.sub(r" \(discriminator \d+\)$", "", lines.get(f.address, "?"))
        out.append(f"{base}: {f.kind} at {f.address:#x} in {f.function}" +
                   (f" (inlined into {f.outer})" if f.outer != f.function else "") +
                   f", {where}: {f.text}")
    for name in why:
        for fn in sorted(a.why):
            if _name_matches(fn, name):
                names, seen = [fn], set()
                text = fn
                while names[-1] in a.why and names[-1] not in seen:
                    seen.add(names[-1])
                    caller, where = a.why[names[-1]]
                    names.append(caller)
                    text += f" <- {caller} (at {where:#x})"
                out.append(f"{base}: why secret: {text}")
    summary = (f"{base}: {len(a.secret_roots)} secret functions (out of line), "
               f"{len(findings) - len(kept)} allowed findings, {len(kept)} other findings; "
               f"{len(a.library_calls)} functions outside our code called (not read here)")
    return out, summary, bool(kept), a.matched_entries, a.matched_public, used


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("--entries", help="the secret entry points, one a line")
    ap.add_argument("--entry", action="append", default=[],
                    help="a secret entry point (besides --entries)")
    ap.add_argument("--allowed", help="the reviewed list of allowed findings")
    ap.add_argument("--source-root", default=os.getcwd(),
                    help="only code compiled from files here is checked")
    ap.add_argument("--label", default="", help="a name for the build in the output")
    ap.add_argument("--jobs", type=int, default=4, help="binaries read at once")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--why", action="append", default=[], metavar="FUNCTION",
                    help="print how FUNCTION came to be secret")
    args = ap.parse_args(argv)

    entries = [e for _, (e, _), _ in read_list(args.entries, {"entry"})] + args.entry
    allowed = read_list(args.allowed, {"branch", "address", "jump", "divide", "call", "public"})
    public = [name for kind, (name, _), _ in allowed if kind == "public"]
    if not entries:
        print("static_check: no secret entry points given", file=sys.stderr)
        return 2

    start = time.monotonic()
    label = f"{args.label}: " if args.label else ""
    status = 0
    entries_seen, public_seen, allowed_seen = set(), set(), set()
    jobs = [(path, args.source_root, entries, public, allowed, args.why)
            for path in args.binaries]
    if args.jobs > 1 and len(jobs) > 1:
        with concurrent.futures.ProcessPoolExecutor(min(args.jobs, len(jobs))) as pool:
            results = list(pool.map(analyse, *zip(*jobs)))
    else:
        results = [analyse(*job) for job in jobs]
    for path, result in zip(args.binaries, results):
        if result is None or isinstance(result, str):
            print(f"static_check: {label}" + (result or f"{path}: no debug information for "
                  "the project's code (build with -g)"), file=sys.stderr)
            return 2
        out, summary, found, seen, pub, used = result
        for line in out:
            print(f"static_check: {label}{line}")
        if not args.quiet:
            print(f"static_check: {label}{summary}")
        status |= found
        entries_seen |= seen
        public_seen |= pub
        allowed_seen |= used
    for e in entries:
        if e not in entries_seen:
            print(f"static_check: {label}stale entry point: {e} is in none of the binaries",
                  file=sys.stderr)
            status = 1
    for kind, (name, outer), src in allowed:
        if kind == "public" and name not in public_seen or \
                kind != "public" and src not in allowed_seen:
            print(f"static_check: {label}stale allowed entry ({src}): {kind} {name} "
                  "matches nothing", file=sys.stderr)
            status = 1
    if not args.quiet:
        print(f"static_check: {label}{len(args.binaries)} binaries in "
              f"{time.monotonic() - start:.1f} s")
    return int(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
