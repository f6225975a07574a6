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
        cases = [  # tree, module, the edge taken out, a file behind that edge
            ("core", "db/query", "db/conn", r"db/query/\S+"),
            ("ui", "tabledata", "grid", r"tabledata/\S+"),
            ("ui", "shell", "connection/model", r"shell/\S+"),
        ]
        for tree, module, target, where in cases:
            with self.subTest(f"{tree}: {module} -> {target}"):
                section = text.split(f"[{tree}]")[1]
                line = re.search(rf"^{re.escape(module)} -> (.*)$", section, re.M)
                self.assertIsNotNone(line)
                self.assertIn(target, line.group(1).split())
                cut = text.replace(line.group(0), f"{module} -> " + " ".join(
                    t for t in line.group(1).split() if t != target))
                with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
                    f.write(cut)
                self.addCleanup(os.unlink, f.name)
                status, out = run("--root", ROOT, "--table", f.name)
                self.assertEqual(status, 1)
                self.assertRegex(out, rf"\[{tree}\] {re.escape(module)} -> {re.escape(target)}: "
                                      rf"not an allowed edge \({where}")

    def test_print_edges_gives_back_the_table_edges(self):
        with open(self.table) as f:
            text = f.read()
        for tree, section in (("core", text.split("[core]")[1].split("[ui]")[0]), ("ui", text.split("[ui]")[1])):
            with self.subTest(tree):
                status, out = run("--root", ROOT, "--print-edges", tree)
                self.assertEqual(status, 0)
                listed = {l.strip() for l in section.splitlines() if "->" in l and not l.strip().startswith("#")}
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
        status, out = self.check(table, {**ui, "ui/src/extra/more.ts": "import { rows } from '../results';\n"})
        self.assertIn("[ui] extra: a module with no floor", out)

    def test_the_scanner_sees_every_import_form(self):
        main = "\n".join([
            'import { a } from "./a/x";',
            'import type { B } from "./b/y";',
            'import {\n  c,\n  d,\n} from "./c/z";',
            'export { e } from "./e/w";',
            'export * from "./f/v";',
            'import "./g/style.css";',
            'const h = await import("./h/lazy");',
            "const i = require('./i/old');",
            'import { react } from "react";',
            'import { outside } from "../../elsewhere";',
            '// "./not/an/import"',
        ]) + "\n"
        self.check("[ui]\nfloor 0: .\n", {"ui/src/main.tsx": main})
        status, out = run("--root", self.root, "--table", os.path.join(self.root, "layers.txt"), "--print-edges", "ui")
        self.assertEqual(out.splitlines(), [". -> a b c e f g h i"])

    def test_an_interface_module_may_be_one_file(self):
        ui = {
            "ui/src/shell/Frame.tsx": "import { Item } from '../conn/model';\n",
            "ui/src/conn/model.ts": "export type Item = string;\n",
            "ui/src/conn/Manager.tsx": "import { Frame } from '../shell/Frame';\n",
        }
        table = "[ui]\nfloor 0: conn/model\nfloor 1: shell\nfloor 2: conn\nshell -> conn/model\nconn -> shell\n"
        status, out = self.check(table, ui)
        self.assertEqual(status, 0, out)
        # without the file module the two areas import each other
        status, out = self.check("[ui]\nfloor 0: shell\nfloor 1: conn\nshell -> conn\nconn -> shell\n", ui)
        self.assertEqual(status, 1)
        self.assertIn("a cycle among: conn shell", out)
        # a core file does not make a module of its own
        status, out = self.check(self.TABLE.replace("floor 1: db/x", "floor 1: db/x db/x/x"), self.CORE)
        self.assertEqual(status, 0, out)

    def test_a_broken_table_fails(self):
        status, out = self.check("floor 0: lib\n[core]\nfloor 0: lib\nfloor 1: lib\nwhat is this\n", self.CORE)
        self.assertEqual(status, 1)
        self.assertIn("a line before any [section]", out)
        self.assertIn("lib has a floor already", out)
        self.assertIn("not a floor or an edge: what is this", out)


if __name__ == "__main__":
    unittest.main()
