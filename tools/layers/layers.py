#!/usr/bin/env python3
"""Checks the modules' dependencies against the layer table.

    layers.py [--table FILE] [--root DIR]          check both trees
    layers.py --print-edges core|ui [...]          print today's edges

The table (architecture/layers.txt) has a section per tree, "[core]" for the
#include "…" lines of src/ and "[ui]" for the imports of ui/src/. In a
section, "floor N: MODULE…" lines give each module its floor and
"FROM -> TO…" lines list the edges allowed between modules. A file belongs to
the longest module named in the section that holds it (in ui/src a module
may also be one file, named without its suffix); a file outside every
named module belongs to its folder (core) or its first folder (ui), which
then fails as unknown. The check fails on an edge the table does not allow,
an allowed edge that goes up a floor, a module with no floor, and any cycle.
A tree whose section is absent or empty is not checked."""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# import … from '…', import '…', export … from '…', import('…'), require('…')
IMPORT = re.compile(r"""(?:\bfrom\s*|\bimport\s*\(?\s*|\brequire\s*\(\s*)['"]([^'"\n]+)['"]""")
CORE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".in")
UI_SUFFIXES = (".ts", ".tsx", ".js", ".jsx", ".mts")


class Section:
    def __init__(self):
        self.floors = {}   # module -> floor
        self.edges = {}    # module -> set of modules
        self.lines = {}    # (from, to) -> line number in the table

    def empty(self):
        return not self.floors and not self.edges


def read_table(path):
    """{tree: Section} and the list of errors in the table's own text."""
    sections, errors, current = {}, [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            head = re.fullmatch(r"\[(\w+)\]", line)
            if head:
                current = sections.setdefault(head.group(1), Section())
                continue
            if current is None:
                errors.append(f"{path}:{number}: a line before any [section]")
                continue
            floor = re.fullmatch(r"floor\s+(\d+)\s*:\s*(.*)", line)
            if floor:
                for module in floor.group(2).split():
                    if module in current.floors:
                        errors.append(f"{path}:{number}: {module} has a floor already")
                    current.floors[module] = int(floor.group(1))
                continue
            edge = re.fullmatch(r"(\S+)\s*->\s*(.*)", line)
            if edge:
                targets = current.edges.setdefault(edge.group(1), set())
                for to in edge.group(2).split():
                    targets.add(to)
                    current.lines[(edge.group(1), to)] = number
                continue
            errors.append(f"{path}:{number}: not a floor or an edge: {line}")
    return sections, errors


def files(top, suffixes):
    for folder, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "dist"))
        for name in sorted(names):
            if name.endswith(suffixes):
                yield os.path.join(folder, name)


def owner(rel, known, fallback_depth, file_modules=False):
    """The module a path (relative to the tree, with "/") belongs to."""
    folder = os.path.dirname(rel)
    stem = os.path.splitext(rel)[0]
    best = None
    for module in known:
        if folder == module or folder.startswith(module + "/") or (file_modules and stem == module):
            if best is None or len(module) > len(best):
                best = module
    if best is not None:
        return best
    if not folder:
        return "."
    return folder if fallback_depth is None else "/".join(folder.split("/")[:fallback_depth])


def core_edges(src, known):
    """{(from, to): [file, …]} over the #include "…" lines of src/."""
    edges = {}
    for path in files(src, CORE_SUFFIXES):
        rel = os.path.relpath(path, src)
        if rel.endswith(".test.cpp"):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        here = owner(rel, known, None)
        for target in INCLUDE.findall(text):
            # an include next to the file ("x.h") or from src/ ("db/conn/conn.h")
            local = os.path.normpath(os.path.join(os.path.dirname(rel), target))
            resolved = local if os.path.exists(os.path.join(src, local)) else os.path.normpath(target)
            if not os.path.exists(os.path.join(src, resolved)):
                continue  # generated or outside the tree
            there = owner(resolved, known, None)
            if there != here:
                edges.setdefault((here, there), []).append(rel)
    return edges


def resolve_import(src, rel, imported):
    if not imported.startswith("."):
        return None  # a package
    base = os.path.normpath(os.path.join(os.path.dirname(rel), imported))
    if base.startswith(".."):
        return None  # outside ui/src
    for candidate in (base, *(base + s for s in UI_SUFFIXES),
                      *(os.path.join(base, "index" + s) for s in UI_SUFFIXES)):
        if os.path.isfile(os.path.join(src, candidate)):
            return candidate
    return base


def ui_edges(src, known):
    edges = {}
    for path in files(src, UI_SUFFIXES):
        rel = os.path.relpath(path, src)
        if re.search(r"\.test\.[jt]sx?$", rel) or rel.endswith(".d.ts"):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        here = owner(rel, known, 1, True)
        for imported in IMPORT.findall(text):
            target = resolve_import(src, rel, imported)
            if target is None:
                continue
            there = owner(target, known, 1, True)
            if there != here:
                edges.setdefault((here, there), []).append(rel)
    return edges


def cycles(edges):
    """The strongly connected groups of more than one module (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def check(tree, section, edges, table_path):
    problems = []
    modules = {m for pair in edges for m in pair}
    for module in sorted(modules - section.floors.keys()):
        problems.append(f"[{tree}] {module}: a module with no floor in {table_path}")
    for (a, b), where in sorted(edges.items()):
        if b not in section.edges.get(a, ()):
            problems.append(f"[{tree}] {a} -> {b}: not an allowed edge ({where[0]}"
                            + (f" and {len(where) - 1} more" if len(where) > 1 else "") + ")")
    for a, targets in sorted(section.edges.items()):
        for b in sorted(targets):
            fa, fb = section.floors.get(a), section.floors.get(b)
            if fa is not None and fb is not None and fb > fa:
                problems.append(f"[{tree}] {a} (floor {fa}) -> {b} (floor {fb}): an edge up a floor "
                                f"({table_path}:{section.lines[(a, b)]})")
    for group in cycles(edges):
        problems.append(f"[{tree}] a cycle among: {' '.join(group)}")
    return problems


def tree_edges(tree, root, section):
    known = section.floors.keys() if section else ()
    if tree == "core":
        return core_edges(os.path.join(root, "src"), known)
    return ui_edges(os.path.join(root, "ui", "src"), known)


def print_edges(tree, root, section):
    edges = tree_edges(tree, root, section)
    by_source = {}
    for a, b in edges:
        by_source.setdefault(a, set()).add(b)
    for a in sorted(by_source):
        print(f"{a} -> {' '.join(sorted(by_source[a]))}")


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--table")
    parser.add_argument("--print-edges", choices=("core", "ui"))
    args = parser.parse_args(argv)
    table = args.table or os.path.join(args.root, "architecture", "layers.txt")
    sections, problems = read_table(table)
    if args.print_edges:
        print_edges(args.print_edges, args.root, sections.get(args.print_edges))
        return 0
    checked = 0
    for tree in ("core", "ui"):
        section = sections.get(tree)
        if section is None or section.empty():
            continue
        edges = tree_edges(tree, args.root, section)
        problems += check(tree, section, edges, table)
        checked += len(edges)
    for p in problems:
        print(p)
    print(f"{checked} edges between modules checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
