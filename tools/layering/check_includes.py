#!/usr/bin/env python3
"""Holds every #include "..." line of the libraries against the table of allowed edges.

Reads tools/layering/allowed_edges.txt (its opening comment says what the sections mean),
resolves each quoted include of each library source and public header the way the build's
include path does, and reports every include that the table does not allow: a header of a
unit with no edge to it, a private header of another unit, a header no unit owns, a unit the
table does not know. It also refuses a table that lets a unit include upwards other than
through a named up-call. Exit status 0 when the layering holds, 1 otherwise.

Usage: check_includes.py [--root DIR] [--table FILE]
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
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
    errors: list = field(default_factory=list)

    def rank(self, unit):
        return self.layers.index(unit) if unit in self.layers else None

    def split_dirs(self):
        """Top-level directories whose sub-directories are units of their own (cs/)."""
        return {u.split("/")[0] for u in self.layers if "/" in u}


def parse_table(path):
    table = Table()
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
            m = re.fullmatch(r"(\S+)\s*->\s*(\S+)\s*:\s*(.+)", line)
            if not m:
                table.errors.append(f"{where(n)}: expected 'unit -> header: functions'")
                continue
            table.upcalls[(m.group(1), m.group(2))] = (m.group(3).split(), n)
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
        self.files += 1
        unit = self.unit_of(path)
        if unit is None:
            return  # reported by check_public_headers or check_directories
        allowed = self.table.edges.get(unit, (set(), 0))[0]
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            self.lines += 1
            name = m.group(1)
            where = f"{self.rel(path)}:{n}"
            target = next((d / name for d in self.search_path(path, unit)
                           if (d / name).is_file()), None)
            if target is None:
                self.errors.append(f"{where}: \"{name}\" is found on no include path of {unit}")
                continue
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
