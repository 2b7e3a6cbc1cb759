#!/usr/bin/env python3
"""Holds every #include line of the libraries against the table of allowed edges.

Reads tools/layering/allowed_edges.txt (its opening comment says what the sections mean),
resolves each include of each library source and public header the way the build's include
path does, and reports every include that the table does not allow: a header of a unit with
no edge to it, a private header of another unit, a header no unit owns, a unit the table does
not know. An include in angle brackets counts when the name resolves in inc/, cs/include/ or
a unit directory (anything else is a system header); a file that a library includes is
checked in turn whatever its suffix. It also refuses a table that lets a unit include upwards
other than through a named up-call, and holds the calls upwards to the functions the up-call
lines name: a unit may call by name only those functions of the up-called header that its
line lists, and a function that a public header of a lower unit declares but a higher unit
defines only through a link-only line (`unit => unit: functions`) that lists it. Exit status
0 when the layering holds, 1 otherwise.

Usage: check_includes.py [--root DIR] [--table FILE]
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc", ".ipp", ".tcc"}
IDENT = re.compile(r"\b[A-Za-z_]\w*\b")
CALLED = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
# Comments, string and character literals: the names they hold are no calls.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# What may stand between the closing parenthesis of a function's parameters and its body.
BODY_FOLLOWS = re.compile(r"\s*(?:(?:const|noexcept|override|final)\b\s*)*(?:->[^{;()]*)?\{")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
            "static_assert", "defined", "noexcept", "requires"}
# The public include directories, in the order the targets put them on the include path.
PUBLIC_DIRS = ("inc", "cs/include")


@dataclass
class Table:
    layers: list = field(default_factory=list)  # units, lowest first
    outside: set = field(default_factory=set)  # top-level directories above every layer
    groups: dict = field(default_factory=dict)  # name -> units
    headers: dict = field(default_factory=dict)  # public header name -> owning unit
    edges: dict = field(default_factory=dict)  # unit -> units it may include
    upcalls: dict = field(default_factory=dict)  # (unit, header) -> functions
    linkcalls: dict = field(default_factory=dict)  # (unit, defining unit) -> functions
    errors: list = field(default_factory=list)
    path: str = ""

    def rank(self, unit):
        return self.layers.index(unit) if unit in self.layers else None

    def split_dirs(self):
        """Top-level directories whose sub-directories are units of their own (cs/)."""
        return {u.split("/")[0] for u in self.layers if "/" in u}


def parse_table(path):
    table = Table(path=str(path))
    section = None
    where = lambda n: f"{path}:{n}"
    for n, raw in enumerate(Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
            continue
        if section == "layers":
            for unit in line.split():
                if unit in table.layers:
                    table.errors.append(f"{where(n)}: layer {unit} listed twice")
                table.layers.append(unit)
        elif section == "outside":
            table.outside.update(line.split())
        elif section == "groups":
            name, _, units = line.partition(":")
            table.groups[name.strip()] = units.split()
        elif section == "headers":
            words = line.split()
            if len(words) != 2:
                table.errors.append(f"{where(n)}: expected 'header unit', got '{line}'")
                continue
            if words[0] in table.headers:
                table.errors.append(f"{where(n)}: header {words[0]} assigned twice")
            table.headers[words[0]] = words[1]
        elif section == "edges":
            unit, _, targets = line.partition(":")
            unit = unit.strip()
            if unit in table.edges:
                table.errors.append(f"{where(n)}: edges of {unit} given twice")
            expanded = []
            for t in targets.split():
                expanded.extend(table.groups.get(t, [t]))
            table.edges[unit] = (set(expanded), n)
        elif section == "up-calls":
            m = re.fullmatch(r"(\S+)\s*(->|=>)\s*(\S+)\s*:\s*(.+)", line)
            if not m:
                table.errors.append(
                    f"{where(n)}: expected 'unit -> header: functions' "
                    "or 'unit => unit: functions'")
                continue
            lines = table.upcalls if m.group(2) == "->" else table.linkcalls
            lines[(m.group(1), m.group(3))] = (m.group(4).split(), n)
        else:
            table.errors.append(f"{where(n)}: line outside a known section")
    check_table(table, path)
    return table


def check_table(table, path):
    """The table itself must describe layers: edges down, named up-calls up."""
    known = set(table.layers)
    for header, unit in table.headers.items():
        if unit not in known:
            table.errors.append(f"{path}: header {header} belongs to unknown layer {unit}")
    for unit, (targets, n) in table.edges.items():
        if unit not in known:
            table.errors.append(f"{path}:{n}: edges of unknown layer {unit}")
            continue
        for t in sorted(targets):
            if t not in known:
                table.errors.append(f"{path}:{n}: {unit} -> unknown layer {t}")
            elif table.rank(t) >= table.rank(unit):
                table.errors.append(
                    f"{path}:{n}: edge {unit} -> {t} does not point down the layers; "
                    "a call upwards is an [up-calls] line naming its header")
    for (unit, header), (functions, n) in table.upcalls.items():
        owner = table.headers.get(header)
        if unit not in known:
            table.errors.append(f"{path}:{n}: up-call of unknown layer {unit}")
        elif owner is None:
            table.errors.append(f"{path}:{n}: up-call through {header}, which no layer owns")
        elif table.rank(owner) <= table.rank(unit):
            table.errors.append(
                f"{path}:{n}: {unit} -> {header} ({owner}) is no up-call; make it an edge")
    for (unit, definer), (functions, n) in table.linkcalls.items():
        if unit not in known or definer not in known:
            table.errors.append(f"{path}:{n}: link-only up-call between unknown layers")
        elif table.rank(definer) <= table.rank(unit):
            table.errors.append(
                f"{path}:{n}: {unit} => {definer} is no up-call; {definer} is not above {unit}")


def code_of(path):
    """The text of `path` with comments and literals blanked, lines kept."""
    text = Path(path).read_text(errors="replace")
    return NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n") + " ", text)


def declared_names(path):
    """The names a header declares or defines as callables: every name followed by '('."""
    return {m.group(1) for m in CALLED.finditer(code_of(path))} - KEYWORDS


def defined_names(path, candidates):
    """Those of `candidates` that `path` gives a body: the name, its parameters, '{'."""
    code = code_of(path)
    out = set()
    for m in CALLED.finditer(code):
        if m.group(1) not in candidates:
            continue
        depth, i = 0, m.end() - 1
        while i < len(code):
            depth += {"(": 1, ")": -1}.get(code[i], 0)
            i += 1
            if depth == 0:
                break
        if BODY_FOLLOWS.match(code, i):
            out.add(m.group(1))
    return out


def source_files(directory):
    """The source and header files under `directory`; build trees and hidden directories
    are left out."""
    out = []
    for dirpath, dirnames, filenames in os.walk(directory):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".")
                             and not (Path(dirpath) / d / "CMakeCache.txt").exists())
        out.extend(Path(dirpath) / f for f in sorted(filenames)
                   if Path(f).suffix in SOURCE_SUFFIXES)
    return out


class Checker:
    def __init__(self, root, table):
        self.root = Path(root).resolve()
        self.table = table
        self.errors = list(table.errors)
        self.lines = 0
        self.files = 0
        self.split = table.split_dirs()
        self.scanned = set()
        self.pending = []  # included files with a suffix the walk does not pick up
        self.unit_files = {}  # unit -> its files (sources and the public headers it owns)

    def rel(self, p):
        return p.resolve().relative_to(self.root).as_posix()

    def unit_of(self, path):
        """The unit a file belongs to (None: no unit; '' : outside the layers)."""
        rel = self.rel(path)
        for d in PUBLIC_DIRS:
            if rel.startswith(d + "/"):
                return self.table.headers.get(path.name)
        parts = rel.split("/")
        if parts[0] in self.split:
            return f"{parts[0]}/{parts[1]}" if len(parts) > 2 else None
        if parts[0] in self.table.layers:
            return parts[0]
        return ""

    def search_path(self, path, unit):
        """Where the build looks for a quoted include of `path`: its own directory, the
        public include directories, its library directory and the sub-directories of the
        same unit."""
        dirs = [path.parent] + [self.root / d for d in PUBLIC_DIRS]
        rel = self.rel(path)
        if not any(rel.startswith(d + "/") for d in PUBLIC_DIRS):
            top = self.root / rel.split("/")[0]
            dirs.append(top)
            if top.name not in self.split:
                dirs.extend(p for p in sorted(top.iterdir()) if p.is_dir())
        return dirs

    def angle_search_path(self, path, unit):
        """Where the build looks for <name>: the include path without the file's own
        directory, then every unit directory (a name found nowhere is a system header)."""
        dirs = self.search_path(path, unit)[1:]
        for u in self.table.layers:
            dirs.append(self.root / u)
            dirs.append(self.root / u.split("/")[0])
        return dirs

    def is_public(self, path):
        rel = self.rel(path)
        return any(rel.startswith(d + "/") for d in PUBLIC_DIRS)

    def run(self):
        self.check_directories()
        self.check_public_headers()
        tops = dict.fromkeys(u.split("/")[0] for u in self.table.layers)
        for top in list(tops) + list(PUBLIC_DIRS):
            if not (self.root / top).is_dir():
                continue
            for f in source_files(self.root / top):
                rel = self.rel(f)
                if top not in PUBLIC_DIRS and any(rel.startswith(d + "/") for d in PUBLIC_DIRS):
                    continue  # cs/include/ is checked as a public directory
                self.check_file(f)
        while self.pending:
            self.check_file(self.pending.pop(0))
        self.check_calls()
        return self.errors

    def check_directories(self):
        tops = {u.split("/")[0] for u in self.table.layers}
        for p in sorted(self.root.iterdir()):
            if not p.is_dir() or p.name.startswith(".") or p.name in PUBLIC_DIRS:
                continue
            if p.name in tops or p.name in self.table.outside:
                continue
            if (p / "CMakeLists.txt").exists():
                self.errors.append(
                    f"{p.name}/: a directory with a build that the table places on no layer "
                    "(add it to [layers] or [outside])")
        for top in sorted(self.split):
            base = self.root / top
            if not base.is_dir():
                continue
            for p in sorted(base.iterdir()):
                rel = f"{top}/{p.name}"
                if p.is_dir() and rel not in PUBLIC_DIRS and rel not in self.table.layers:
                    if source_files(p):
                        self.errors.append(
                            f"{rel}/: a sub-directory the table places on no layer "
                            "(add it to [layers], [edges] and, for its headers, [headers])")
                elif p.is_file() and p.suffix in SOURCE_SUFFIXES:
                    self.errors.append(f"{rel}: a source outside the units of {top}/")

    def check_public_headers(self):
        present = set()
        for d in PUBLIC_DIRS:
            if (self.root / d).is_dir():
                for f in source_files(self.root / d):
                    present.add(f.name)
                    if f.name not in self.table.headers:
                        self.errors.append(
                            f"{self.rel(f)}: no layer owns this header (add it to [headers])")
        for header in sorted(set(self.table.headers) - present):
            self.errors.append(f"[headers] names {header}, which no public directory holds")

    def check_file(self, path):
        if path.resolve() in self.scanned:
            return
        self.scanned.add(path.resolve())
        self.files += 1
        unit = self.unit_of(path)
        if unit is None:
            return  # reported by check_public_headers or check_directories
        if unit:
            self.unit_files.setdefault(unit, []).append(path)
        allowed = self.table.edges.get(unit, (set(), 0))[0]
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1) or m.group(2)
            where = f"{self.rel(path)}:{n}"
            quoted = m.group(1) is not None
            dirs = self.search_path(path, unit) if quoted else self.angle_search_path(path, unit)
            target = next((d / name for d in dirs if (d / name).is_file()), None)
            if target is None:
                if not quoted:
                    continue  # a system header
                self.errors.append(f"{where}: \"{name}\" is found on no include path of {unit}")
                continue
            self.lines += 1
            try:
                self.rel(target)
            except ValueError:
                continue  # outside the tree
            if target.suffix not in SOURCE_SUFFIXES and target.resolve() not in self.scanned:
                self.pending.append(target)
            owner = self.unit_of(target)
            if owner is None:
                continue  # a public header without owner, reported once
            if owner == unit:
                continue
            if not self.is_public(target):
                self.errors.append(
                    f"{where}: {unit} includes \"{name}\", a private header of {owner or 'no unit'}")
            elif owner in allowed:
                continue
            elif (unit, target.name) in self.table.upcalls:
                continue
            else:
                self.errors.append(
                    f"{where}: {unit} may not include \"{name}\" of {owner} "
                    "(no edge in tools/layering/allowed_edges.txt)")


    def public_header(self, name):
        return next((self.root / d / name for d in PUBLIC_DIRS
                     if (self.root / d / name).is_file()), None)

    def calls_in(self, unit, names):
        """(file:line, name) of each use of one of `names` in the code of `unit`: its sources
        and private headers (a public header declares; what it includes is held above)."""
        for f in self.unit_files.get(unit, []):
            if self.is_public(f):
                continue
            for n, line in enumerate(code_of(f).splitlines(), 1):
                for tok in sorted(set(IDENT.findall(line)) & names):
                    yield f"{self.rel(f)}:{n}", tok

    def check_calls(self):
        """Calls upwards: only the functions the up-call lines list."""
        t = self.table
        # Every callable a public header declares, and the header's owner.
        declared = {}  # header name -> names
        for d in PUBLIC_DIRS:
            if (self.root / d).is_dir():
                for f in source_files(self.root / d):
                    names = declared_names(f)
                    # A body in the header itself (an inline helper, a member of a scoped
                    # owner) is compiled into its caller and crosses nothing at link time.
                    declared[f.name] = names - defined_names(f, names)
        public = set().union(*declared.values()) if declared else set()
        # Which unit gives each publicly declared function its body.
        defined_by = {}
        for unit, files in self.unit_files.items():
            for f in files:
                if not self.is_public(f):
                    for name in defined_names(f, public):
                        defined_by.setdefault(name, set()).add(unit)

        # unit -> header: the names of the header with the prefixes of the listed functions.
        reported = set()
        for (unit, header), (functions, n) in t.upcalls.items():
            if header not in declared or unit not in self.unit_files:
                continue  # no such header (reported with the table) or no code yet
            for fn in functions:
                if fn not in declared[header]:
                    self.errors.append(
                        f"{t.path}:{n}: {unit} -> {header} names {fn}, "
                        f"which {header} does not declare")
            prefixes = {fn[:fn.index("_") + 1] if "_" in fn else fn for fn in functions}
            guarded = {name for name in declared[header]
                       if any(name.startswith(p) for p in prefixes)}
            for where, tok in self.calls_in(unit, guarded - set(functions)):
                reported.add((where, tok))
                self.errors.append(
                    f"{where}: {unit} calls {tok} of {header}, which its up-call line "
                    "does not list")

        # unit => unit: each listed function has its body in the unit above and is declared
        # in a header the caller may include.
        for (unit, definer), (functions, n) in t.linkcalls.items():
            if unit not in self.unit_files:
                continue
            reachable = t.edges.get(unit, (set(), 0))[0] | {unit}
            for fn in functions:
                if definer not in defined_by.get(fn, set()):
                    self.errors.append(
                        f"{t.path}:{n}: {unit} => {definer} names {fn}, "
                        f"which {definer} does not define")
                if not any(fn in names and t.headers.get(h) in reachable
                           for h, names in declared.items()):
                    self.errors.append(
                        f"{t.path}:{n}: {unit} => {definer} names {fn}, which no header "
                        f"{unit} may include declares")

        # Any unit: a call to a function that a unit above it defines needs a line.
        for unit in self.unit_files:
            if unit not in t.layers:
                continue
            upward = {name: definers for name, definers in defined_by.items()
                      if any(t.rank(d) > t.rank(unit) for d in definers if d in t.layers)
                      and unit not in definers}
            for where, tok in self.calls_in(unit, set(upward)):
                if (where, tok) in reported:
                    continue
                listed = any(tok in fns for (u, h), (fns, _) in t.upcalls.items()
                             if u == unit and tok in declared.get(h, set()))
                listed = listed or any(tok in fns for (u, d), (fns, _) in t.linkcalls.items()
                                       if u == unit and d in upward[tok])
                if not listed:
                    above = " ".join(sorted(upward[tok]))
                    self.errors.append(
                        f"{where}: {unit} calls {tok}, which {above} above it defines "
                        "(no [up-calls] line lists it)")


def check(root, table_path):
    """All errors of the tree at `root` against the table at `table_path`."""
    checker = Checker(root, parse_table(table_path))
    return checker.run(), checker


def main(argv=None):
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=str(here.parent.parent))
    parser.add_argument("--table", default=None)
    args = parser.parse_args(argv)
    table = args.table or str(Path(args.root) / "tools/layering/allowed_edges.txt")
    errors, checker = check(args.root, table)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"layering: {len(errors)} include(s) or table line(s) break the layers",
              file=sys.stderr)
        return 1
    print(f"layering holds: {checker.lines} include lines in {checker.files} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
