"""End-to-end: schema-aware completion in the SQL window of the real
executable against the fixture cluster. Typed with real keys: tables after
FROM, an alias's columns, a join condition from the foreign key, an alias
for a table, parameter hints of a built-in function; an item is accepted
with Tab."""
import os
import shutil
import tempfile
import unittest

from fixture import env, psql, save_profile
from sql_window_test import Ide
from webdriver import wait_until

PROFILE_ID = "e2e-completion"
DEPT = "tazlo_e2e_cdept"
EMP = "tazlo_e2e_cemp"


class Completion(Ide):
    def suggestions(self):
        return self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "const s = w && w.querySelector('.suggest-widget.visible');"
            "if (!s) return [];"
            "return [...s.querySelectorAll('.monaco-list-row')].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))"
            ".map(r => (r.querySelector('.label-name') || r).textContent);")

    def wait_suggestions(self, accept, what, timeout=15):
        return wait_until(lambda: (lambda s: s if s and accept(s) else None)(self.suggestions()), timeout, what=what)

    def hints(self):
        return self.execute(
            "const h = document.querySelector('.parameter-hints-widget.visible');"
            "return h ? h.textContent : null;")


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(f"drop table if exists {EMP}; drop table if exists {DEPT};"
             f"create table {DEPT} (deptno int primary key, dname text not null);"
             f"create table {EMP} (empno int primary key, ename text, deptno int references {DEPT}(deptno))")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-completion-")
        save_profile(Completion, cls.root, PROFILE_ID, "E2E Completion")

    @classmethod
    def tearDownClass(cls):
        psql(f"drop table if exists {EMP}; drop table if exists {DEPT}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def test_a_new_user_completes_tables_columns_joins_and_sees_hints(self):
        app = Completion(folder=self.root)
        app.start()
        self.addCleanup(app.stop, True)
        app.click(app.wait_for("[data-connection-id]", 30))
        app.click(app.find("[data-action='connect']"))
        app.wait_for("[data-stage=app]", 30)
        app.keys(["Control", "n"])
        area = app.editor_input()

        # tables after FROM, from the dictionary read on connect
        def tables_offered():
            app.replace_text("select * from tazlo_e2e_c")
            try:
                return app.wait_suggestions(lambda s: DEPT in s and EMP in s, "the fixture's tables", timeout=3)
            except TimeoutError:
                return None
        offered = wait_until(tables_offered, 40, what="the table suggestions")
        self.assertEqual(offered[:2], [DEPT, EMP])
        app.screenshot("completion-1-tables-after-from.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text() == f"select * from {DEPT}", 10, what="the accepted table name")

        # an alias's columns, in table order, with their key marks
        app.replace_text(f"select * from {EMP} e where e.")
        cols = app.wait_suggestions(lambda s: "ename" in s, "the alias's columns")
        self.assertEqual([c for c in cols if c in ("empno", "ename", "deptno")], ["empno", "ename", "deptno"])
        app.screenshot("completion-2-alias-columns.png")
        app.type(area, "en")
        app.wait_suggestions(lambda s: s[0] == "ename", "ename first")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text() == f"select * from {EMP} e where e.ename", 10, what="the accepted column")

        # a select list over the alias offers all columns at once
        app.keys(["End"])
        app.replace_text(f"select * from {EMP} e")
        app.keys(["Home"])
        for _ in range(len("select ")):
            app.keys(["ArrowRight"])
        app.keys(["Shift", "ArrowRight"])
        app.type(area, "e.")
        app.wait_suggestions(lambda s: s[0] == "* All columns", "* All columns first")
        app.screenshot("completion-3-all-columns.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text().startswith("select e.empno,"), 10, what="all columns inserted")
        self.assertIn("e.deptno", app.model_text())

        # the join condition from the foreign key
        app.replace_text(f"select * from {EMP} e join {DEPT} d on")
        app.type(area, " ")
        joins = app.wait_suggestions(lambda s: any("d.deptno = e.deptno" in x for x in s), "the join condition")
        self.assertEqual(joins[0], "d.deptno = e.deptno")
        app.screenshot("completion-4-join-condition.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text().endswith("on d.deptno = e.deptno"), 10, what="the accepted join")

        # an alias for a table just named
        app.replace_text(f"select * from {EMP}")
        app.type(area, " ")
        app.wait_suggestions(lambda s: s == ["tec"], "the alias suggestion")
        app.screenshot("completion-5-alias.png")

        # parameter hints of a built-in
        app.keys(["Escape"])
        app.replace_text("select round")
        app.type(area, "(")
        hint = wait_until(app.hints, 10, what="the parameter hints")
        self.assertIn("FUNCTION ROUND", hint)
        app.type(area, "1.5, ")
        wait_until(lambda: "2/2" in (app.hints() or "") or "s integer" in (app.hints() or ""), 10, what="the second overload active")
        app.screenshot("completion-6-round-hints.png")


if __name__ == "__main__":
    unittest.main()
