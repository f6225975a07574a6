#!/usr/bin/env python3
"""The layer checker: the repository's own table, and small trees that show
each kind of fault it must catch."""
import contextlib
import io
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "layers"))
import layers  # noqa: E402


def run(*argv):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = layers.main(list(argv))
    return status, out.getvalue()


def write(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class RepositoryTable(unittest.TestCase):
    table = os.path.join(ROOT, "architecture", "layers.txt")

    def test_the_tree_keeps_the_table(self):
        status, out = run("--root", ROOT)
        self.assertEqual(status, 0, out)

    def test_removing_an_allowed_edge_fails(self):
        with open(self.table) as f:
            text = f.read()
        line = re.search(r"^db/query -> (.*)$", text, re.M)
        self.assertIsNotNone(line)
        self.assertIn("db/conn", line.group(1).split())
        cut = text.replace(line.group(0), "db/query -> " + " ".join(
            t for t in line.group(1).split() if t != "db/conn"))
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(cut)
        self.addCleanup(os.unlink, f.name)
        status, out = run("--root", ROOT, "--table", f.name)
        self.assertEqual(status, 1)
        self.assertRegex(out, r"\[core\] db/query -> db/conn: not an allowed edge \(db/query/\S+")

    def test_print_edges_gives_back_the_table_edges(self):
        status, out = run("--root", ROOT, "--print-edges", "core")
        self.assertEqual(status, 0)
        with open(self.table) as f:
            core = f.read().split("[core]")[1].split("[ui]")[0]
        listed = {l.strip() for l in core.splitlines() if "->" in l and not l.strip().startswith("#")}
        printed = {l.strip() for l in out.splitlines() if l.strip()}
        self.assertEqual(printed, listed)


class FixtureTrees(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(shutil.rmtree, self.root)

    def check(self, table, files):
        write(self.root, files)
        write(self.root, {"layers.txt": table})
        return run("--root", self.root, "--table", os.path.join(self.root, "layers.txt"))

    # One core tree: a low module, a high one, and what each case adds.
    CORE = {
        "src/lib/a.h": "#pragma once\n",
        "src/db/x/x.h": '#pragma once\n#include "lib/a.h"\n#include <vector>\n',
        "src/db/x/x.cpp": '#include "db/x/x.h"\n#include "generated.h"\n',
        "src/app/main.cpp": '#include "db/x/x.h"\n',
    }
    TABLE = "[core]\nfloor 0: lib\nfloor 1: db/x\nfloor 2: app\ndb/x -> lib\napp -> db/x\n"

    def test_faults_of_the_core(self):
        cases = [
            ("a kept table", {}, self.TABLE, None),
            ("an include along no edge", {"src/app/more.cpp": '#include "lib/a.h"\n'}, self.TABLE,
             r"\[core\] app -> lib: not an allowed edge \(app/more.cpp\)"),
            ("a cycle", {"src/lib/b.cpp": '#include "db/x/x.h"\n'},
             self.TABLE + "lib -> db/x\n", r"a cycle among: db/x lib"),
            ("an allowed edge up a floor", {"src/lib/b.cpp": '#include "db/x/x.h"\n'},
             self.TABLE + "lib -> db/x\n", r"lib \(floor 0\) -> db/x \(floor 1\): an edge up a floor"),
            ("a module with no floor", {"src/tools/t.cpp": '#include "lib/a.h"\n'}, self.TABLE + "tools -> lib\n",
             r"\[core\] tools: a module with no floor"),
            ("an include spelled with . and ..", {"src/app/odd.cpp": '#include "../lib/./a.h"\n'}, self.TABLE,
             r"app -> lib: not an allowed edge \(app/odd.cpp\)"),
            ("a longer module owns its files", {"src/db/x/y/y.cpp": '#include "app/none.h"\n#include "lib/a.h"\n'},
             self.TABLE.replace("floor 1: db/x", "floor 1: db/x db/x/y") + "db/x/y -> lib\n", None),
        ]
        for what, extra, table, want in cases:
            with self.subTest(what):
                self.setUp()
                status, out = self.check(table, {**self.CORE, **extra})
                if want is None:
                    self.assertEqual(status, 0, out)
                else:
                    self.assertEqual(status, 1, out)
                    self.assertRegex(out, want)

    def test_faults_of_the_interface(self):
        ui = {
            "ui/src/grid/Grid.tsx": "import { rows } from '../results/store';\nimport React from 'react';\n",
            "ui/src/results/store.ts": "export const rows = 1;\n",
            "ui/src/results/index.ts": "export * from './store';\n",
            "ui/src/worksheet/run.ts": "import { rows } from '../results';\nconst lazy = () => import('../grid/Grid');\n",
            "ui/src/worksheet/run.test.ts": "import { x } from '../nowhere/x';\n",
        }
        table = ("[ui]\nfloor 0: results\nfloor 1: grid\nfloor 2: worksheet\n"
                 "grid -> results\nworksheet -> results grid\n")
        status, out = self.check(table, ui)
        self.assertEqual(status, 0, out)
        ui["ui/src/results/store.ts"] = "import { go } from '../worksheet/run';\nexport const rows = 1;\n"
        status, out = self.check(table + "results -> worksheet\n", ui)
        self.assertEqual(status, 1)
        self.assertIn("results (floor 0) -> worksheet (floor 2): an edge up a floor", out)
        self.assertIn("a cycle among: grid results worksheet", out)
        status, out = self.check("[core]\n[ui]\n", ui)
        self.assertEqual(status, 0, "empty sections check nothing: " + out)
        status, out = self.check("[ui]\nfloor 0: results\n", {})
        self.assertEqual(run("--root", self.root, "--table", os.path.join(self.root, "layers.txt"),
                             "--print-edges", "ui")[1].splitlines(),
                         ["grid -> results", "results -> worksheet", "worksheet -> grid results"])

    def test_a_broken_table_fails(self):
        status, out = self.check("floor 0: lib\n[core]\nfloor 0: lib\nfloor 1: lib\nwhat is this\n", self.CORE)
        self.assertEqual(status, 1)
        self.assertIn("a line before any [section]", out)
        self.assertIn("lib has a floor already", out)
        self.assertIn("not a floor or an edge: what is this", out)


if __name__ == "__main__":
    unittest.main()
