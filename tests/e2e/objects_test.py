"""End-to-end: the object menus of the object list on the fixture cluster.
A right click on a table offers its actions; Maintenance… opens the dialog,
whose statement runs in a SQL window titled "Maintenance: public.{table}";
Drop... asks, passes the guard and drops the table."""
import os
import shutil
import tempfile
import unittest

from fixture import save_profile, tree_object
from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, wait_until

TABLE = "tazlo_e2e_objects"
FILL = "tazlo_e2e_fill"


class ObjectsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-objects-")
        psql(f"drop table if exists {TABLE}; create table {TABLE} (id int primary key, v text);"
             f"drop table if exists {FILL}; create table {FILL} (id int generated always as identity, email text unique, n int);"
             f"insert into {FILL} (email, n) values ('kept@example.com', 1)")
        save_profile(lambda folder: Ide(folder), cls.root, "e2e-objects", "E2E Objects")

    @classmethod
    def tearDownClass(cls):
        psql(f"drop table if exists {TABLE}; drop table if exists {FILL}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def menu_item(self, app, label):
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip().startswith(label)], 10, what=label)
        app.pointer_click(items[0])

    def open_table_menu(self, app, table=TABLE):
        app.pointer_click(tree_object(app, "tables", table), button=2)

    def test_maintenance_and_drop_from_the_object_menu(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        self.open_table_menu(app)
        app.screenshot("objects-1-table-menu.png")
        self.menu_item(app, "Maintenance…")
        dialog = app.wait_for("[data-testid=maintenance-dialog]")
        wait_until(lambda: f'VACUUM (ANALYZE) "public"."{TABLE}";' in app.text(dialog), 10, what="the statement")
        app.screenshot("objects-2-maintenance-dialog.png")
        app.answer("Run in a SQL Window")
        wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('[role=tab]')].some(t => t.textContent.includes(arguments[0]))",
            f"Maintenance: public.{TABLE}"), 15, what="the maintenance window")
        app.screenshot("objects-3-maintenance-window.png")

        self.open_table_menu(app)
        self.menu_item(app, "Drop...")
        self.assertEqual(app.dialog_text(), f'Are you sure you want to drop "{TABLE}"? This cannot be undone.')
        app.answer("Drop")
        # the guard may ask as well on this connection: answer it when it does
        try:
            if "drops an object" in (app.dialog_text(3) or ""):
                app.answer("Run")
        except Exception:
            pass
        wait_until(lambda: psql(f"select count(*) from pg_class where relname = '{TABLE}'") == "0", 15, what="the drop")
        wait_until(lambda: not app.exists(f"[data-group=tables] [data-name={TABLE}]"), 15, what="the list read again")
        app.screenshot("objects-4-dropped.png")

    def answer_top(self, app, label):
        """Clicks, with the pointer, the button of the topmost dialog that reads `label`."""
        button = wait_until(lambda: app.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "return d ? [...d.querySelectorAll('.tazlo-dialog-footer button')].find(b => b.textContent.trim() === arguments[0]) || null : null;",
            label), 10, what=f"the button {label}")
        app.pointer_click(button[ELEMENT] if isinstance(button, dict) else button)

    def window_tab(self, app, title):
        return wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('[role=tab]')].some(t => t.textContent.includes(arguments[0]))",
            title), 15, what=title)

    def test_truncate_asks_and_test_data_fills_the_table(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        self.open_table_menu(app, FILL)
        self.menu_item(app, "Maintenance…")
        dialog = app.wait_for("[data-testid=maintenance-dialog]")
        truncate = [l for l in app.find_all("[data-testid=maintenance-dialog] label") if "TRUNCATE" in app.text(l)][0]
        app.pointer_click(truncate, dx=8)
        wait_until(lambda: f'TRUNCATE TABLE "public"."{FILL}";' in app.text(dialog), 10, what="the truncate statement")
        self.assertTrue(app.exists(".tazlo-dialog-footer .tazlo-button-danger"))
        app.screenshot("objects-5-truncate-dangerous.png")
        app.answer("Run in a SQL Window")
        self.assertEqual(app.dialog_text(),
                         f"Truncate public.{FILL}? Its rows are deleted and cannot be brought back once committed.")
        self.answer_top(app, "Cancel")
        wait_until(lambda: "Truncate public." not in (app.dialog_text() or ""), 10, what="the question closed")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists("[data-testid=maintenance-dialog]"), 10, what="the dialog closed")
        self.assertEqual(psql(f"select count(*) from {FILL}"), "1")

        self.open_table_menu(app, FILL)
        self.menu_item(app, "Generate Test Data…")
        dialog = app.wait_for("[data-testid=test-data-dialog]")
        wait_until(lambda: f'INSERT INTO "public"."{FILL}" ("email", "n")' in app.text(dialog), 15, what="the INSERT")
        app.fill(app.find("[data-testid=test-data-dialog] input[aria-label=Rows]"), "25")
        wait_until(lambda: "generate_series(1, 25)" in app.text(dialog), 10, what="25 rows")
        app.screenshot("objects-6-test-data-dialog.png")
        app.answer("Run in a SQL Window")
        self.window_tab(app, f"Test data: {FILL}")
        # it waits to be run
        self.assertEqual(psql(f"select count(*) from {FILL}"), "1")
        shown = "const e = [...document.querySelectorAll(arguments[0])].find(e => e.offsetParent !== null && !e.disabled); return e || null;"
        visible = lambda css: (lambda e: e[ELEMENT] if isinstance(e, dict) else e)(app.execute(shown, css))
        # the editor once it is laid out: a click needs its place
        editor = wait_until(lambda: visible(".tazlo-sql-window .monaco-editor .view-lines"), 20, what="the SQL window")
        app.pointer_click(editor)
        app.keys(["F5"])
        # auto-commit is off: the window's transaction holds the rows until Commit
        commit = app.wait_for("button.tazlo-tone-commit")
        wait_until(lambda: app.execute("return !arguments[0].disabled", {ELEMENT: commit}), 20, what="an open transaction")
        app.pointer_click(commit)
        wait_until(lambda: psql(f"select count(*) from {FILL}") == "26", 20, what="the rows inserted")
        self.assertEqual(psql(f"select count(distinct email) from {FILL}"), "26")
        app.screenshot("objects-7-test-data-inserted.png")

        # a second run on the table that now has rows: the unique column does not repeat
        self.open_table_menu(app, FILL)
        self.menu_item(app, "Generate Test Data…")
        dialog = app.wait_for("[data-testid=test-data-dialog]")
        app.fill(app.find("[data-testid=test-data-dialog] input[aria-label=Rows]"), "25")
        wait_until(lambda: "generate_series(1, 25)" in app.text(dialog), 10, what="25 rows")
        app.answer("Run in a SQL Window")
        wait_until(lambda: not app.exists("[data-testid=test-data-dialog]"), 10, what="the dialog closed")
        shown = "const e = [...document.querySelectorAll(arguments[0])].find(e => e.offsetParent !== null && !e.disabled); return e || null;"
        visible = lambda css: (lambda e: e[ELEMENT] if isinstance(e, dict) else e)(app.execute(shown, css))
        editor = wait_until(lambda: visible(".tazlo-sql-window .monaco-editor .view-lines"), 20, what="the second SQL window")
        wait_until(lambda: "generate_series(1, 25)" in app.text(editor), 20, what="the second statement shown")
        app.pointer_click(editor)
        app.keys(["F5"])
        commit = wait_until(lambda: visible("button.tazlo-tone-commit"), 30, what="an open transaction")
        app.pointer_click(commit)
        wait_until(lambda: psql(f"select count(*) from {FILL}") == "51", 20, what="the second rows inserted")
        self.assertEqual(psql(f"select count(distinct email) from {FILL}"), "51")
        app.screenshot("objects-8-test-data-second-run.png")

    def test_data_profiling_of_a_table(self):
        table = "tazlo_e2e_profiled"
        psql(f"drop table if exists {table}; create table {table} as select g as id, 'u' || g || '@example.com' as email,"
             f" g % 7 as n from generate_series(1, 41) g")
        self.addCleanup(psql, f"drop table if exists {table}")
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        self.open_table_menu(app, table)
        self.menu_item(app, "Data Profiling")
        window = app.wait_for(".tazlo-dialog[aria-label^='Data profile: ']", 60)
        text = app.text(window)
        self.assertIn(f"Data profile: {table}", text)
        self.assertIn(f"All 41 rows of {table}.", text)
        self.assertIn("3 columns", text)
        app.screenshot("objects-8-data-profile.png")

    def test_edit_of_a_function_opens_its_program_unit(self):
        psql("create or replace function tazlo_e2e_fn(n int) returns int language plpgsql as $$ begin return n * 2; end $$")
        self.addCleanup(psql, "drop function if exists tazlo_e2e_fn(int)")
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        # a menu opened while the list is drawn again goes with the old row:
        # as a person would, the test clicks again
        for attempt in range(3):
            # other suites leave many functions on the cluster: the tree finds it by its name
            item = tree_object(app, "functions", "tazlo_e2e_fn")
            app.pointer_click(item, button=2)
            try:
                wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip().startswith("Edit")], 5, what="Edit")
                break
            except TimeoutError:
                if attempt == 2:
                    app.screenshot("objects-9-no-menu.png")
                    raise
                app.keys(["Escape"])
        self.menu_item(app, "Edit")
        wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('[role=tab]')].some(t => t.textContent.includes('tazlo_e2e_fn'))"), 30,
            what="the Program Unit window")
        wait_until(lambda: "return n * 2" in (app.execute(
            "return [...document.querySelectorAll('.monaco-editor .view-lines')].map(e => e.textContent).join(' ')"
            " .replace(/\\u00a0/g, ' ')") or ""), 30,
            what="the routine's source")
        app.screenshot("objects-9-program-unit.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
