"""End-to-end: the Object Browser tree on the fixture cluster. After connecting
the panel shows the database as a tree (the placeholder text gone); Tables
expands; a table's menu opens its Properties and inserts its name into a SQL
window; a Ctrl+click on the table's name in the SQL window opens its
Properties, the editor's context menu offers the table's actions and its
Dependencies and References window, and dragging the table onto the editor
inserts its name. Another database's table shows its rows (Query Data) and
its detail lists, read on that database. A table's long menu reaching down
over the notices above the status bar still takes the press there: Import
Data... opens its file dialog at once."""
import os
import shutil
import tempfile
import unittest

import native_dialog
from fixture import psql, save_profile, tree_object
from ui_shell_test import Ide, env
from webdriver import ELEMENT, wait_until

TABLE = "tazlo_e2e_tree"
VIEW = "tazlo_e2e_tree_view"
# the policy's own table: the tree table's dependents stay the view alone
POLICY_TABLE = "tazlo_e2e_policed"
OTHER_DB = "tazlo_e2e_tree_other"
OTHER_TABLE = "tazlo_e2e_elsewhere"
# fits the panel alone, not beside its type
LONG_COLUMN = "customer_ref"
# its menu's Documentation gives a notice
MVIEW = "tazlo_e2e_tree_mv"


def text_point(app, scope, word):
    """The viewport point of the middle of a word drawn in the editor."""
    return wait_until(lambda: app.execute(
        "for (const l of document.querySelectorAll(arguments[0] + ' .monaco-editor .view-line')) {"
        "  const w = document.createTreeWalker(l, NodeFilter.SHOW_TEXT); let n;"
        "  while ((n = w.nextNode())) { const i = n.textContent.indexOf(arguments[1]); if (i < 0) continue;"
        "    const r = document.createRange(); r.setStart(n, i + 2); r.setEnd(n, i + 3);"
        "    const b = r.getBoundingClientRect(); return {x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2)}; } }"
        "return null;", scope, word), 10, what=f"{word} drawn in the editor")


def ctrl_click_at(app, x, y):
    """Holds Control while the mouse presses and releases at a point."""
    app.cmd("POST", "/actions", {"actions": [
        {"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": "\ue009"}, {"type": "pause", "duration": 0}, {"type": "pause", "duration": 0},
            {"type": "pause", "duration": 0}, {"type": "keyUp", "value": "\ue009"}]},
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pause", "duration": 0}, {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}, {"type": "pause", "duration": 0}]}]})
    app.cmd("DELETE", "/actions")


class ObjectBrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-tree-")
        psql(f"drop table if exists {TABLE} cascade; create table {TABLE} (id int primary key, label text not null, {LONG_COLUMN} character varying(200) not null default '');"
             f"create view {VIEW} as select id from {TABLE};"
             f"drop materialized view if exists {MVIEW}; create materialized view {MVIEW} as select 1 as one;"
             f"drop table if exists {POLICY_TABLE}; create table {POLICY_TABLE} (id int);"
             f"create policy \"E2E pol\" on {POLICY_TABLE} as restrictive for update using (id > 0)")
        save_profile(lambda folder: Ide(folder), cls.root, "e2e-tree", "E2E Tree")
        psql(f"drop database if exists {OTHER_DB}")
        psql(f"create database {OTHER_DB}")
        psql(f"create table {OTHER_TABLE} (id int primary key, note text); insert into {OTHER_TABLE} values (7, 'kept-elsewhere')", database=OTHER_DB)
        cls.all_root = tempfile.mkdtemp(prefix="tazlo-e2e-tree-all-")
        save_profile(lambda folder: Ide(folder), cls.all_root, "e2e-tree-all", "E2E Tree All", extra={"showAllDatabases": True})

    @classmethod
    def tearDownClass(cls):
        psql(f"drop materialized view if exists {MVIEW}")
        psql(f"drop table if exists {TABLE} cascade")
        psql(f"drop table if exists {POLICY_TABLE}")
        psql(f"drop database if exists {OTHER_DB} with (force)")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)
            shutil.rmtree(cls.all_root, ignore_errors=True)

    def menu_item(self, app, label):
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip().startswith(label)], 10, what=label)
        app.pointer_click(items[0])

    def hold_notices(self, app, count):
        """Gives `count` notices (Documentation of the materialized view) and
        keeps the pointer on the newest, so that none fades meanwhile."""
        for _ in range(count):
            app.pointer_click(tree_object(app, "materializedViews", MVIEW), button=2)
            self.menu_item(app, "Documentation")
            notice = wait_until(lambda: (app.find_all(".tazlo-notices-docked .tazlo-notice") or [None])[-1], 10, what="a notice")
            r = app.rect(notice)
            app.pointer_move_to(int(r["x"] + 20), int(r["y"] + r["height"] / 2))

    @unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
    def test_a_menu_entry_over_the_notices_takes_one_press(self):
        """A long menu reaches down over the notices' strip above the status
        bar: its entries there still take the press. Import Data... of a
        table opens its file dialog at the first press."""
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        over = ("const i = [...document.querySelectorAll('.tazlo-context-menu [role=menuitem]')].find(e => e.textContent.trim() === 'Import Data...');"
                "const s = document.querySelector('.tazlo-notices-docked');"
                "if (!i || !s) return null; const a = i.getBoundingClientRect(), b = s.getBoundingClientRect();"
                "const y = a.top + a.height / 2; return b.top < y && y < b.bottom && b.left < a.left ? 'over' : 'beside';")
        for attempt in range(3):
            self.hold_notices(app, 3)
            app.pointer_click(tree_object(app, "tables", TABLE), button=2)
            where = wait_until(lambda: app.execute(over), 10, what="the menu's Import Data... entry")
            # notices that faded on a slow machine leave the entry clear of the strip: give them again
            if where == "over":
                break
            app.keys(["Escape"])
            wait_until(lambda: not app.exists(".tazlo-context-menu"), 10, what="the menu closed")
        self.assertEqual(where, "over")
        app.screenshot("object-browser-menu-over-notices.png")
        self.menu_item(app, "Import Data...")
        wait_until(lambda: native_dialog.shown_window("Import Data"), 10, what="the dialog Import Data")
        native_dialog.press("Import Data", "Escape")
        wait_until(lambda: native_dialog.shown_window("Import Data") is None, 15, what="the dialog Import Data to close")

    def shown_sql_window_text(self, app):
        return app.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "return w ? w.textContent.replace(/\\u00a0/g, ' ') : '';") or ""

    def test_tree_menus_and_ctrl_click(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()

        # the tree, opened down to the current schema
        browser = app.wait_for("[data-testid=object-browser]", 30)
        wait_until(lambda: app.exists("[data-node=schema][aria-expanded=true]"), 30, what="the current schema opened")
        app.screenshot("object-browser-1-tree.png")
        text = app.execute("return arguments[0].textContent", {ELEMENT: browser})
        self.assertNotIn("not available", text)
        for word in ("Databases", "postgres", "default", "Schemas", "public", "current", "Tables", "Users"):
            self.assertIn(word, text)

        # Tables expands and shows the table; the rows drawn stay a few dozen
        row = tree_object(app, "tables", TABLE)
        self.assertLess(len(app.find_all("[data-testid=object-browser] .tazlo-ob-slot")), 80)
        app.screenshot("object-browser-2-tables.png")

        # a click selects the table and opens its detail lists
        app.pointer_click(row)
        wait_until(lambda: app.exists("[data-tree-list=columns]"), 10, what="the detail lists")
        app.pointer_click(app.find("[data-tree-list=columns]"))
        wait_until(lambda: "integer not null" in app.execute("return arguments[0].textContent", {ELEMENT: browser}), 15, what="the columns with their types")
        app.screenshot("object-browser-3-columns.png")
        # a name that fits keeps all of it; the type gives way
        fit = app.execute("const r = document.querySelector(`[data-testid=object-browser] [data-entry=${arguments[0]}]`);"
                          "const ctx = document.createElement('canvas').getContext('2d');"
                          "const room = (e) => { ctx.font = getComputedStyle(e).font; return [e.getBoundingClientRect().width, ctx.measureText(e.textContent).width]; };"
                          "return [room(r.querySelector('.tazlo-ob-label')), room(r.querySelector('.tazlo-ob-detail'))]", LONG_COLUMN)
        (label_w, label_text), (type_w, type_text) = fit
        self.assertGreaterEqual(label_w + 1, label_text, fit)
        self.assertLess(type_w, type_text, fit)
        # collapsed again, the rows below are drawn at once where the columns were
        app.pointer_click(app.find("[data-tree-list=columns]"))
        wait_until(lambda: not app.exists(f"[data-testid=object-browser] [data-entry={LONG_COLUMN}]"), 10, what="the columns folded")
        app.screenshot("object-browser-3b-folded.png")

        # Properties from the table's menu
        app.pointer_click(tree_object(app, "tables", TABLE), button=2)
        wait_until(lambda: app.exists(".tazlo-context-menu"), 10, what="the menu")
        self.assertIn(f"public.{TABLE}", app.text(app.find(".tazlo-context-menu")))
        self.menu_item(app, "Properties")
        win = app.wait_for("[data-testid=properties-window]", 20)
        wait_until(lambda: TABLE in app.text(win), 15, what="the table's Properties")
        app.screenshot("object-browser-4-properties.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists("[data-testid=properties-window]"), 10, what="the Properties window closed")

        # a SQL window: the table's name comes from the tree's menu
        app.keys(["Control", "n"])
        area = app.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)
        app.pointer_click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.type(area, "select id from ")
        app.keys(["Escape"])
        app.pointer_click(tree_object(app, "tables", TABLE), button=2)
        self.menu_item(app, "Insert Name into SQL Window")
        scope = ".tazlo-sql-window"
        wait_until(lambda: f"select id from {TABLE}" in (app.execute(
            "return document.querySelector('.tazlo-sql-window .monaco-editor .view-lines').textContent.replace(/\\u00a0/g, ' ')") or ""),
            10, what="the inserted name")

        # Ctrl+click on the name opens its Properties
        point = text_point(app, scope, TABLE)
        ctrl_click_at(app, point["x"], point["y"])
        win = app.wait_for("[data-testid=properties-window]", 20)
        wait_until(lambda: TABLE in app.text(win), 15, what="the Properties of the clicked name")
        self.assertIn(f"Properties of {TABLE}", app.status() or "")
        app.screenshot("object-browser-5-ctrl-click.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists("[data-testid=properties-window]"), 10, what="the Properties window closed")

        # the editor's context menu has the table's submenu first
        point = text_point(app, scope, TABLE)
        app.pointer_click_at(point["x"], point["y"], button=2)
        menu = app.wait_for(".tazlo-context-menu", 10)
        wait_until(lambda: f"{TABLE} (table)" in app.text(menu), 10, what="the object's submenu")
        self.menu_item(app, f"{TABLE} (table)")
        wait_until(lambda: any(app.text(i).strip() == "Query Data" for i in app.find_all(".tazlo-context-menu [role=menuitem]")),
                   10, what="the submenu's items")
        app.screenshot("object-browser-6-editor-menu.png")
        self.menu_item(app, "Describe")
        describe = app.wait_for("[data-testid=describe-window]", 15)
        wait_until(lambda: "label" in app.text(describe) and "integer" in app.text(describe), 15, what="the table's columns")
        app.screenshot("object-browser-6b-describe.png")
        app.pointer_click(app.find("[data-testid=describe-window] button[aria-label=Close]"))
        wait_until(lambda: not app.exists("[data-testid=describe-window]"), 10, what="the Describe window closed")

        # Dependencies and References: the view on the table, opened from its row in its Properties
        point = text_point(app, scope, TABLE)
        app.pointer_click_at(point["x"], point["y"], button=2)
        menu = app.wait_for(".tazlo-context-menu", 10)
        wait_until(lambda: f"{TABLE} (table)" in app.text(menu), 10, what="the object's submenu")
        self.menu_item(app, f"{TABLE} (table)")
        self.menu_item(app, "Dependencies and References")
        deps = app.wait_for("[data-testid=dependencies-window]", 15)
        wait_until(lambda: f"Objects that reference {TABLE} (1)" in app.text(deps), 15, what="the objects that reference the table")
        self.assertIn(f"Objects {TABLE} references (", app.text(deps))
        self.assertNotIn("not available", app.text(deps))
        row = app.find(f"[data-testid=dependencies-window] tr[data-dependency={VIEW}]")
        self.assertIn("VIEW", app.text(row))
        app.screenshot("object-browser-6c-dependencies.png")
        app.double_click(row)
        win = app.wait_for("[data-testid=properties-window]", 20)
        wait_until(lambda: VIEW in app.text(win), 15, what="the view's Properties from its dependency row")
        app.screenshot("object-browser-6d-dependency-opened.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists("[data-testid=properties-window]"), 10, what="the Properties window closed")
        app.pointer_click(app.wait_for(".tazlo-window-tab[aria-selected=true] .tazlo-window-tab-close", 10))
        wait_until(lambda: not app.exists("[data-testid=dependencies-window]"), 10, what="the Dependencies window closed")

        # dragging the table from the tree onto the editor inserts its name where it is dropped
        row = tree_object(app, "tables", TABLE)
        start = app.rect(row)
        lines = app.rect(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        x0, y0 = int(start["x"] + 30), int(start["y"] + start["height"] / 2)
        x1, y1 = int(lines["x"] + 400), int(lines["y"] + 40)
        app.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x0, "y": y0},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerMove", "duration": 100, "origin": "viewport", "x": x0 + 20, "y": y0 + 4},
            {"type": "pointerMove", "duration": 200, "origin": "viewport", "x": x1, "y": y1},
            {"type": "pointerUp", "button": 0}]}]})
        app.cmd("DELETE", "/actions")
        wait_until(lambda: (app.execute(
            "return document.querySelector('.tazlo-sql-window .monaco-editor .view-lines').textContent") or "").count(TABLE) == 2,
            10, what="the dropped name")
        app.screenshot("object-browser-7-dropped.png")

    def test_policy_scripted_from_its_group(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        app.wait_for("[data-testid=object-browser]", 30)
        app.pointer_click(tree_object(app, "policies", "E2E pol"), button=2)
        self.menu_item(app, "Open Code in SQL Window")
        script = f'CREATE POLICY "E2E pol" ON public.{POLICY_TABLE} AS RESTRICTIVE FOR UPDATE USING ((id > 0));'
        wait_until(lambda: script in self.shown_sql_window_text(app), 20, what="the policy's script")
        app.screenshot("object-browser-policy-script.png")

    def test_other_database_and_set_as_default(self):
        app = Ide(self.all_root)
        app.start()
        self.addCleanup(app.stop)
        app.connect_saved()
        node = app.wait_for(f"[data-node=database][data-node-name={OTHER_DB}]", 30)
        self.assertIn("Set as Default Database", app.execute("return arguments[0].title", {ELEMENT: node}))
        app.pointer_click(node)
        group = app.wait_for(f"[data-group=tables][data-schema='{OTHER_DB}##'] > button", 30)
        app.pointer_click(group)
        row = app.wait_for(f"[data-schema='{OTHER_DB}##'] [data-name={OTHER_TABLE}]", 15)
        app.screenshot("object-browser-8-other-database.png")
        app.pointer_click(row, button=2)
        self.menu_item(app, "Open Code in SQL Window")
        wait_until(lambda: f"CREATE TABLE public.{OTHER_TABLE}" in (app.execute(
            "const e = document.querySelector('.tazlo-sql-window .monaco-editor .view-lines');"
            "return e ? e.textContent.replace(/\\u00a0/g, ' ') : '';") or ""), 20, what="the other database's code")

        # Query Data: the rows of the other database's table, in a SQL window working there
        app.pointer_click(app.wait_for(f"[data-schema='{OTHER_DB}##'] [data-name={OTHER_TABLE}]", 10), button=2)
        self.menu_item(app, "Query Data")
        wait_until(lambda: "kept-elsewhere" in self.shown_sql_window_text(app), 30, what="the other database's rows")
        # the editor paints its lines in a later frame than the rows may come
        wait_until(lambda: f'select * from "{OTHER_TABLE}"' in self.shown_sql_window_text(app), 20,
                   what="the query in the editor")
        app.screenshot("object-browser-8b-other-query-data.png")

        # its detail lists, read in that database
        app.pointer_click(app.wait_for(f"[data-schema='{OTHER_DB}##'] [data-name={OTHER_TABLE}]", 10))
        lst = app.wait_for("[data-tree-list=columns]", 10)
        app.pointer_click(lst)
        browser = app.find("[data-testid=object-browser]")
        wait_until(lambda: "note" in app.execute("return arguments[0].textContent", {ELEMENT: browser})
                   and "integer not null" in app.execute("return arguments[0].textContent", {ELEMENT: browser}), 15, what="the other table's columns")
        self.assertNotIn("not available", app.execute("return arguments[0].textContent", {ELEMENT: browser}))
        app.execute("document.querySelector('[data-testid=object-browser] [data-entry=note]').scrollIntoView({block: 'center'})")
        app.wait_frame()
        app.screenshot("object-browser-8c-other-columns.png")

        # Set as Default Database: the switch makes it the database the connection works in
        app.pointer_click(app.wait_for(f"[data-node=database][data-node-name={OTHER_DB}]", 10), button=2)
        self.menu_item(app, "Set as Default Database")
        try:
            if "uncommitted" in (app.dialog_text(3) or ""):
                app.answer("Roll Back")
        except Exception:
            pass
        wait_until(lambda: app.exists(f"[data-node=database][data-node-name={OTHER_DB}] .tazlo-ob-note"), 30,
                   what="the other database as the default one")
        tree_object(app, "tables", OTHER_TABLE)
        app.screenshot("object-browser-9-default-database.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
