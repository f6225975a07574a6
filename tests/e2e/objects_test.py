"""End-to-end: the object menus of the object list on the fixture cluster.
A right click on a table offers its actions; Maintenance… opens the dialog,
whose statement runs in a SQL window titled "Maintenance: public.{table}";
Drop... asks, passes the guard and drops the table."""
import os
import shutil
import tempfile
import unittest

from fixture import save_profile
from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, wait_until

TABLE = "tazlo_e2e_objects"


class ObjectsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-objects-")
        psql(f"drop table if exists {TABLE}; create table {TABLE} (id int primary key, v text)")
        save_profile(lambda folder: Ide(folder), cls.root, "e2e-objects", "E2E Objects")

    @classmethod
    def tearDownClass(cls):
        psql(f"drop table if exists {TABLE}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def menu_item(self, app, label):
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip().startswith(label)], 10, what=label)
        app.pointer_click(items[0])

    def open_table_menu(self, app):
        group = app.wait_for("[data-group=tables] > button", 30)
        if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: group}) != "true":
            app.pointer_click(group)
        item = app.wait_for(f"[data-group=tables] [data-name={TABLE}]", 15)
        app.pointer_click(item, button=2)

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
