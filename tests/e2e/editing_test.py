"""End-to-end: editing a query result in place and applying it, the Large
Value Viewer and Single Record View, and the Table Data Editor, on the real
executable against the fixture cluster, by pointer and keys."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from fixture import ProfileCase, env, psql
from grid_test import Ide as GridIde
from webdriver import ELEMENT, OUTPUT, hold, wait_until
import native_dialog

PROFILE_ID = "e2e-edit"
BIG = 17 * 1024 * 1024

SETUP = """
create extension if not exists hstore;
drop schema if exists tazlo_e2e_edit cascade;
create schema tazlo_e2e_edit;
set search_path = tazlo_e2e_edit;
create type mood as enum ('sad', 'ok', 'happy');
create table people (
  id int primary key, name text not null, note text, amount numeric(8,2), tags text[], doc jsonb, attrs public.hstore,
  span int4range, feel mood, uid uuid, ip inet, net cidr, mac macaddr, twice int generated always as (id * 2) stored);
insert into people (id, name, note, amount, tags, doc, attrs, span, feel, uid, ip, net, mac) values
  (1, 'Ann', 'first', 10.50, '{a,"b c"}', '{"k": [1, 2]}', 'x=>1, y=>NULL', '[1,10)', 'ok', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '10.0.0.1', '10.0.0.0/8', '08:00:2b:01:02:03'),
  (2, 'Bob', null, 7, null, null, null, null, null, null, null, null, null),
  (3, 'Cy', 'third', 1, null, null, null, null, null, null, null, null, null);
create table uniq (code text unique, v text);
insert into uniq values ('u1', 'x');
create table nokey (a text, b text);
insert into nokey values ('one', 'x'), ('two', 'y');
create table parted (k int, v text) partition by range (k);
create table parted_low partition of parted for values from (0) to (100);
create table parted_high partition of parted for values from (100) to (200);
insert into parted values (1, 'same'), (101, 'same');
create table parent (a int, v text);
create table child () inherits (parent);
insert into parent values (1, 'same');
insert into child values (1, 'same');
create table ident (id int generated always as identity primary key, v text);
insert into ident (v) values ('alpha'), ('beta'), ('beta'), ('gamma');
create table blobs (id int primary key, data bytea);
insert into blobs select 1, decode(string_agg(md5(g::text), ''), 'hex') from generate_series(1, %d) g;
create table orders (id int primary key, person int references people, what text);
insert into orders values (10, 1, 'tea'), (11, 1, 'cake'), (12, 2, 'soup');
create table pages (id int primary key, page text);
insert into pages values (1, '<p>hello</p><script>parent.postMessage("script ran", "*")</script>');
""" % (BIG // 16 + 1)


class Ide(GridIde):
    def shell_status(self):
        return self.execute("const e = document.querySelector('.tazlo-statusbar-text'); return e ? e.textContent : '';")

    def wait_shell_status(self, accept, what, timeout=30):
        return wait_until(lambda: (lambda s: s if accept(s) else None)(self.shell_status()), timeout, what=what)

    def error_notice(self, timeout=30):
        return wait_until(lambda: self.execute(
            "const e = [...document.querySelectorAll('.tazlo-notice-error .tazlo-notice-text')]; return e.length ? e[e.length - 1].textContent : null;"),
            timeout, what="an error notice")

    def hover(self, element):
        """A real pointer move onto the element's centre, no press."""
        r = self.rect(element)
        self.pointer_move_to(int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2))

    def tooltip(self, text, timeout=10):
        """The box of the shown tooltip once it says `text`."""
        return wait_until(lambda: self.execute(
            "const t = document.querySelector('[role=tooltip]');"
            "if (!t || t.textContent !== arguments[0]) return null;"
            "const r = t.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];", text),
            timeout, what=f"the tooltip {text!r}")

    def box(self, css):
        return self.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];", css)

    def dismiss_errors(self):
        for b in self.find_all(".tazlo-notice-error .tazlo-notice-close"):
            self.click(b)

    def cell(self, row, col):
        """The drawn cell of a row (display order) and column position of the grid."""
        return wait_until(lambda: self.execute(
            "const rows = [...document.querySelectorAll(arguments[0] + ' .tg-pane .tg-body .tg-clip:first-child .tg-row')];"
            "rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
            "const r = rows.filter(r => parseFloat(r.style.top) >= 0)[arguments[1]]; if (!r) return null;"
            "return [...r.children].sort((a, b) => parseFloat(a.style.left) - parseFloat(b.style.left))[arguments[2]] || null;",
            self.grid(), row, col), 10, what=f"cell {row},{col}")[ELEMENT]

    def edit_cell(self, row, col, text):
        self.pointer_click(self.cell(row, col))
        self.keys(["F2"])
        box = self.wait_for(self.grid() + " .tg-editor input")
        self.fill(box, text)
        self.keys(["Enter"])
        wait_until(lambda: not self.find_all(self.grid() + " .tg-editor"), 5, what="the editor to close")

    def run_and_wait(self, sql, column):
        self.run_sql(sql)
        self.header(column)
        self.wait_status(lambda s: s.startswith("Complete"), "the rows")

    def unlock(self):
        before = self.shell_status()
        return self.press_until(
            lambda: self.tool("Edit data (unlock the grid)"),
            lambda: (lambda s: s if s and s != before and ("can be edited (" in s or " is read-only: " in s) else None)(self.shell_status()),
            "the editability check", timeout=20)

    def run_statement(self, sql):
        """Runs a statement in the window and waits for it to finish."""
        toolbar = self.active_window() + " .tazlo-sql-toolbar"
        before = self.execute("return document.querySelector(arguments[0]).dataset.runStarted", toolbar)
        self.run_sql(sql)

        def finished():
            t = self.execute("const t = document.querySelector(arguments[0]);"
                             " return t ? [t.dataset.runStarted, t.dataset.executionState] : null", toolbar)
            return t and t[0] and t[0] != before and t[1] not in ("executing", "cancelling")
        wait_until(finished, 30, what="the statement to finish")

    def button(self, scope, label):
        def find():
            for b in self.find_all(scope + " button"):
                if self.text(b).strip() == label:
                    return b
            return None
        return wait_until(find, 15, what=f"the button {label}")

    def save_dialog(self, title, path, first="ctrl+a"):
        """Answers a native file dialog with a full path typed into its name
        field (save) or its location field (open: first="ctrl+l")."""
        native_dialog.answer(title, path, first=first, wait_closed=False)


def shown(app, col):
    """The drawn texts of a column, without the empty filler rows."""
    return [c for c in app.shown_cells(col) if c is not None]


def q(sql):
    return psql("set search_path = tazlo_e2e_edit, public; " + sql)


class EditingTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E Edit"
    folder_prefix = "tazlo-e2e-edit-"

    @classmethod
    def prepare(cls):
        psql(SETUP)

    @classmethod
    def cleanup(cls):
        psql("drop schema if exists tazlo_e2e_edit cascade")

    def open_window(self):
        app = self.launch(connect=False)
        # a picture of the window when the test fails (cleanups run last in, first out)
        self.addCleanup(lambda: self._outcome.success or app.screenshot(f"editing-failed-{self._testMethodName}.png"))
        app.connect_saved()
        app.keys(["Control", "n"])
        app.wait_for(app.active_window() + " .monaco-editor textarea", 20)
        return app

    def test_1_editability_of_results(self):
        app = self.open_window()
        cases = [
            ("select p.id, p.name from tazlo_e2e_edit.people p join tazlo_e2e_edit.nokey n on true", "id",
             "Results of joins cannot be edited"),
            ("select feel, count(*) from tazlo_e2e_edit.people group by feel", "feel", "Grouped results cannot be edited."),
            ("select id, count(*) over () as n from tazlo_e2e_edit.people", "id", "Results with aggregate functions cannot be edited."),
            ("select id, name as model from tazlo_e2e_edit.people", "id", "Hierarchical, MODEL and PIVOT results cannot be edited."),
            # only this test's tables: the other suites' tables would page the result
            ("select * from pg_catalog.pg_tables where schemaname = 'tazlo_e2e_edit'", "tablename", "is not a table you can see"),
            ("select a, b from tazlo_e2e_edit.nokey", "a", "rows cannot be identified safely"),
            ("select code, v from tazlo_e2e_edit.uniq", "code", "uniq rows cannot be identified safely"),
            ("select ctid, code, v from tazlo_e2e_edit.uniq", "code", "can be edited (tazlo_e2e_edit.uniq)"),
            ("select ctid, a, b from tazlo_e2e_edit.nokey", "a", "can be edited (tazlo_e2e_edit.nokey)"),
            ("select * from tazlo_e2e_edit.people order by id", "id", "can be edited (tazlo_e2e_edit.people)"),
        ]
        for sql, column, want in cases:
            with self.subTest(sql=sql):
                app.run_and_wait(sql, column)
                self.assertIn(want, app.unlock())

    def test_2_edit_insert_delete_and_apply(self):
        app = self.open_window()
        app.run_and_wait("select id, name, note, amount from tazlo_e2e_edit.people order by id", "name")
        self.assertIn("can be edited", app.unlock())
        app.edit_cell(0, 1, "Annie")
        app.edit_cell(1, 3, "=(1+2)*3")
        self.assertEqual(app.execute("return arguments[0].textContent", {ELEMENT: app.cell(1, 3)}), "9")
        app.pointer_click(app.cell(2, 0))
        app.keys(["Control", "Delete"])
        self.assertIn("Mark 1 row for deletion?", app.dialog_text())
        app.answer("Mark for Deletion")
        app.pointer_click(app.tool("Insert row (Insert)"))
        app.edit_cell(3, 0, "4")
        app.edit_cell(3, 1, "Dee")
        app.wait_frame()
        app.screenshot("editing-1-grid-edit-mode.png")
        app.pointer_click(app.tool("View changes as SQL"))
        shown = app.dialog_text()
        self.assertIn('DELETE FROM "tazlo_e2e_edit"."people" WHERE "id" = \'3\';', shown)
        self.assertIn('UPDATE "tazlo_e2e_edit"."people" SET "name" = \'Annie\' WHERE "id" = \'1\' AND "name"::text = \'Ann\';', shown)
        app.answer("Close")
        app.pointer_click(app.cell(0, 1))
        app.keys(["Control", "Enter"])
        app.wait_shell_status(lambda s: "4 changes posted to tazlo_e2e_edit.people — not committed yet" in s, "the posting")
        self.assertEqual(q("select count(*) from people where name = 'Annie'"), "0", "not committed yet")
        app.run_statement("commit")
        self.assertEqual(q("select string_agg(id || ':' || name || ':' || coalesce(amount::text, '-'), ',' order by id) from people"),
                         "1:Annie:10.50,2:Bob:9.00,4:Dee:-")
        q("insert into people (id, name, note) values (3, 'Cy', 'third') on conflict do nothing; update people set name = 'Ann', amount = 7 where id in (1, 2); update people set name = 'Bob' where id = 2; update people set amount = 10.50 where id = 1; delete from people where id = 4")

    def test_3_change_by_someone_else_and_refused_delete(self):
        app = self.open_window()
        app.run_and_wait("select id, name from tazlo_e2e_edit.people order by id", "name")
        app.unlock()
        app.edit_cell(0, 1, "Mine")
        q("update people set name = 'Theirs' where id = 1")
        app.pointer_click(app.tool("Apply changes (Ctrl+Enter)"))
        self.assertIn("Row 1 (update): the row was changed or deleted by someone else since it was fetched. Refresh to see the current values.",
                      app.error_notice())
        # the error stands outside the window's work (its grid rows and status lines): the boxes do not meet
        notice, work = app.box(".tazlo-notice-error"), app.box(app.active_window())
        self.assertTrue(notice[1] >= work[3] or notice[3] <= work[1] or notice[0] >= work[2] or notice[2] <= work[0], (notice, work))
        app.screenshot("editing-3a-error-outside-the-grid.png")
        app.dismiss_errors()
        app.run_statement("rollback")
        q("update people set name = 'Ann' where id = 1")
        # A row of this session's own transaction survives a delete that the
        # server would apply to two rows (equal ctids in parent and child).
        app.run_statement("insert into tazlo_e2e_edit.parent values (5, 'mine')")
        app.run_and_wait("select ctid, a, v from tazlo_e2e_edit.parent order by v, a", "ctid")
        self.assertIn("can be edited", app.unlock())
        app.pointer_click(app.cell(1, 1))
        app.keys(["Control", "Delete"])
        app.answer("Mark for Deletion")
        app.pointer_click(app.tool("Apply changes (Ctrl+Enter)"))
        self.assertIn("rows would be affected; the change was refused.", app.error_notice())
        app.dismiss_errors()
        app.run_and_wait("select count(*) as mine from tazlo_e2e_edit.parent where v = 'mine'", "mine")
        self.assertEqual(app.execute("return arguments[0].textContent", {ELEMENT: app.cell(0, 0)}), "1")
        app.run_statement("rollback")
        self.assertEqual(q("select count(*) from parent"), "2")

    def test_3b_tooltips_close_with_their_menus_and_stay_inside(self):
        app = self.open_window()
        app.run_and_wait("select id, name from tazlo_e2e_edit.people order by id", "name")
        title = lambda css: app.execute("return document.querySelector(arguments[0]).title", css)
        cases = [
            # (what is hovered, what the press opens)
            (".tazlo-ribbon [data-entry='file.open'] button", lambda el: app.pointer_click(el),
             ".tazlo-ribbon-dropdown [role=menuitem]"),
            (app.grid() + " .tg-toolbar button[title^='Edit data']", lambda el: app.pointer_click(app.cell(0, 1), button=2),
             "[role=menu] [role=menuitem]"),
        ]
        for n, (css, press, menu) in enumerate(cases):
            with self.subTest(css=css):
                element = app.find(css)
                app.hover(element)
                app.tooltip(title(css))
                press(element)
                app.wait_for(menu, 10)
                wait_until(lambda: not app.find_all("[role=tooltip]"), 5, what="the tooltip to close")
                app.screenshot(f"editing-3b-menu-without-tooltip-{n}.png")
                subprocess.run(["import", "-window", "root", os.path.join(OUTPUT, f"editing-3b-screen-{n}.png")], check=True)
                app.keys(["Escape"])
        # a disabled entry still says what it does and when it can be used
        css = app.grid() + " .tg-toolbar button[title]:disabled"
        app.hover(app.find(css))
        app.tooltip(title(css))
        # at the window's right edge the tip is moved in, whole
        css = ".tazlo-ribbon button[title^='Collapse the ribbon']"
        app.hover(app.find(css))
        left, top, right, bottom, width, height = app.tooltip(title(css))
        self.assertTrue(0 <= left and right <= width and 0 <= top and bottom <= height, (left, top, right, bottom, width, height))
        app.screenshot("editing-3b-tooltip-at-the-right-edge.png")

    def test_4_backslash_with_standard_strings_off(self):
        app = self.open_window()
        app.run_statement("set standard_conforming_strings = off")
        app.run_and_wait("select id, note from tazlo_e2e_edit.people where id = 2", "note")
        app.unlock()
        app.edit_cell(0, 1, "a\\'b")
        app.pointer_click(app.tool("Apply changes (Ctrl+Enter)"))
        app.wait_shell_status(lambda s: "1 change posted" in s, "the posting")
        app.run_statement("commit")
        self.assertEqual(q("select note from people where id = 2"), "a\\'b")
        q("update people set note = null where id = 2")

    @unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
    def test_5_value_viewer_and_record_view(self):
        app = self.open_window()
        app.run_and_wait("select id, data from tazlo_e2e_edit.blobs", "data")
        app.pointer_click(app.cell(0, 1))
        app.keys(["Control", "Shift", "v"])
        viewer = ".tazlo-dialog[aria-label='Large Value Viewer']"
        app.wait_text(viewer + " .tv-pre", lambda t: "too large to show; use Save to file" in t, 60)
        self.assertIn(f"{BIG + 16 - BIG % 16 if BIG % 16 else BIG + 16} bytes", app.text(app.find(viewer + " .tv-info")))
        app.screenshot("editing-2-value-viewer-large-bytea.png")
        target = os.path.join(tempfile.mkdtemp(prefix="tazlo-e2e-save-"), "data.bin")
        app.pointer_click(app.button(viewer, "Save to file…"))
        app.save_dialog("Save value", target)
        wait_until(lambda: os.path.exists(target) and os.path.getsize(target) > 0 and
                   app.shell_status().startswith("Saved data to"), 60, what="the saved file")
        with open(target, "rb") as f:
            self.assertEqual(hashlib.md5(f.read()).hexdigest(), q("select md5(data) from blobs where id = 1"))
        app.pointer_click(app.button(viewer, "Close"))

        # An HTML value is drawn in a frame where its script does not run.
        app.execute("window.__ran = []; window.addEventListener('message', e => { if (e.data === 'script ran') window.__ran.push(e.data); });")
        app.run_and_wait("select id, page from tazlo_e2e_edit.pages", "page")
        app.pointer_click(app.cell(0, 1))
        app.keys(["Control", "Shift", "v"])
        app.pointer_click(app.button(viewer, "HTML"))
        frame = app.wait_for(viewer + " iframe.tv-frame")
        self.assertEqual(app.execute("return arguments[0].getAttribute('sandbox')", {ELEMENT: frame}), "")
        self.assertIn("Rendered without scripts.", app.text(app.find(viewer)))
        hold(1, "no script runs")
        self.assertEqual(app.execute("return window.__ran"), [])
        app.pointer_click(app.button(viewer, "Hex"))
        self.assertTrue(app.text(app.find(viewer + " .tv-pre")).startswith("00000000  3c 70 3e 68 65 6c 6c 6f"))
        app.pointer_click(app.button(viewer, "Close"))

        # Single Record View of an edited row.
        app.run_and_wait("select * from tazlo_e2e_edit.people order by id", "name")
        app.unlock()
        app.edit_cell(0, 1, "Ann B")
        app.pointer_click(app.cell(0, 0))
        app.keys(["Alt", "Enter"])
        record = ".tazlo-dialog[aria-label='Single Record View']"
        app.wait_for(record)
        text = app.text(app.find(record))
        self.assertIn("Record 1 of 3", text)
        self.assertIn("Modified", text)
        app.screenshot("editing-3-single-record-view.png")
        app.keys(["\ue00f"])  # Page Down
        app.wait_text(record + " .tazlo-dialog-header", lambda t: t == "Record 2 of 3")
        app.pointer_click(app.button(record, "Close"))

    @unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
    def test_8_load_file_into_bytea_and_rich_editor(self):
        app = self.open_window()
        source = os.path.join(tempfile.mkdtemp(prefix="tazlo-e2e-load-"), "picture.bin")
        with open(source, "wb") as f:
            f.write(bytes(range(256)) * 40 + b"\x00end")
        app.run_and_wait("select id, data from tazlo_e2e_edit.blobs", "data")
        self.assertIn("can be edited", app.unlock())
        app.pointer_click(app.cell(0, 1))
        app.keys(["Control", "Shift", "v"])
        viewer = ".tazlo-dialog[aria-label='Large Value Viewer']"
        app.pointer_click(app.button(viewer, "Load from file…"))
        app.save_dialog("Load value from file", source, first="ctrl+l")
        try:
            app.wait_shell_status(lambda s: s == "10244 bytes loaded into data — not committed yet", "the load")
        except TimeoutError:
            app.screenshot("editing-failed-load.png")
            notices = app.execute("return [...document.querySelectorAll('.tazlo-notice')].map(e => e.textContent)")
            raise AssertionError(f"status {app.shell_status()!r}, notices {notices}")
        app.run_statement("commit")
        with open(source, "rb") as f:
            self.assertEqual(q("select md5(data) from blobs where id = 1"), hashlib.md5(f.read()).hexdigest())
        # An hstore value through its editor: a pair added, the literal posted.
        app.run_and_wait("select id, attrs from tazlo_e2e_edit.people where id = 1", "attrs")
        app.unlock()
        app.pointer_click(app.cell(0, 1))
        app.keys(["F2"])
        editor = ".tazlo-dialog[aria-label='Value editor']"
        app.pointer_click(app.button(editor, "Add a pair"))
        app.fill(app.find(editor + " input[aria-label='Key 3']"), "z")
        app.fill(app.find(editor + " input[aria-label='Value 3']"), "two words")
        self.assertEqual(app.execute("return document.querySelector(arguments[0] + ' code').textContent", editor),
                         '"x"=>"1", "y"=>NULL, "z"=>"two words"')
        app.screenshot("editing-6-hstore-editor.png")
        app.pointer_click(app.button(editor, "OK"))
        app.keys(["Control", "Enter"])
        app.wait_shell_status(lambda s: "1 change posted" in s, "the posting")
        app.run_statement("commit")
        self.assertEqual(q("select attrs -> 'z' from people where id = 1"), "two words")

    def open_table_data(self, app, sql, column, table):
        app.run_and_wait(sql, column)
        app.pointer_click(app.tool(f"Open {table} in the Table Data Editor"))
        root = f".td-root[data-table='{table}']"
        app.wait_for(root + " tbody tr", 30)
        return root

    def td_cell(self, app, root, row, column):
        index = app.execute("return [...document.querySelectorAll(arguments[0] + ' thead th')]"
                            ".findIndex(h => h.dataset.col === arguments[1]) + 1", root, column)
        return app.find(f"{root} tbody tr:nth-child({row + 1}) td:nth-child({index})")

    def td_edit(self, app, root, row, column, text):
        app.double_click(self.td_cell(app, root, row, column))
        box = app.wait_for(f"{root} tbody input")
        app.pointer_click(box)
        try:
            app.fill(box, text)
        except TimeoutError:
            app.screenshot("editing-failed-table-data-edit.png")
            raise
        app.keys(["Enter"])

    def test_6_table_data_editor(self):
        app = self.open_window()
        root = self.open_table_data(app, "select * from tazlo_e2e_edit.ident order by id", "v", "tazlo_e2e_edit.ident")
        # Filter, with the SQL it sends, and distinct values.
        app.click(app.find(root + " select[aria-label='Filter column'] option[value='v']"))
        app.click(app.find(root + " select[aria-label='Filter operator'] option[value='startsWith']"))
        app.fill(app.find(root + " input[aria-label='Filter value']"), "b")
        app.pointer_click(app.button(root, "Apply filter"))
        app.wait_text(root + " .td-badge", lambda t: t == "2 matching rows")
        self.assertEqual(app.execute("return document.querySelector(arguments[0] + ' .td-badge').title", root),
                         "Database filter:\nwhere (upper(t.\"v\"::text) like upper('b%') escape E'\\\\')")
        app.pointer_click(app.button(root, "Clear"))
        wait_until(lambda: len(app.find_all(root + " tbody tr")) == 4, 15, what="all rows")
        app.context_click(app.find(root + " thead th[data-col='v']"))
        app.menu_item("Distinct Values (with Count)…")
        dialog = ".tazlo-dialog[aria-label='Distinct values']"
        wait_until(lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map(r => r.textContent)", dialog)[:1] == ["beta250.00"],
                   15, what="the distinct values")
        self.assertIn("3 distinct values in 4 rows", app.execute("return document.querySelector(arguments[0]).textContent", dialog))
        app.pointer_click(app.button(dialog, "Close"))
        # Edits, a new row with an identity value, a deletion: Changes as SQL, then Commit.
        self.td_edit(app, root, 0, "v", "alpha2")
        app.context_click(self.td_cell(app, root, 3, "v"))
        app.menu_item("Delete 1 Row")
        app.pointer_click(app.button(root, "Add row"))
        box = app.wait_for(f"{root} tbody input")
        app.fill(box, "50")
        app.keys(["Enter"])
        self.td_edit(app, root, 4, "v", "delta")
        app.pointer_click(app.find(root + " button[title='View changes as SQL: the exact statements Commit runs']"))
        shown = app.dialog_text()
        self.assertIn('INSERT INTO "tazlo_e2e_edit"."ident" ("id", "v") OVERRIDING SYSTEM VALUE VALUES (\'50\', \'delta\')', shown)
        self.assertIn("DO $tazlo$", shown)
        app.screenshot("editing-4-table-data-editor-changes.png")
        app.answer("Commit")
        app.wait_text(root + " .td-status", lambda t: t == "Saved 3 changes.")
        self.assertEqual(q("select string_agg(id || ':' || v, ',' order by id) from ident"), "1:alpha2,2:beta,3:beta,50:delta")

    def test_6b_table_data_editor_checks_values(self):
        app = self.open_window()
        people = self.open_table_data(app, "select * from tazlo_e2e_edit.people order by id", "name", "tazlo_e2e_edit.people")
        self.td_edit(app, people, 1, "uid", "not-a-uuid")
        self.td_edit(app, people, 1, "ip", "300.1.1.1")
        app.pointer_click(app.button(people, "Commit 1 changed row"))
        err = app.error_notice()
        self.assertIn("Fix these values first:", err)
        self.assertIn("Row 2, uid: Not a UUID (8-4-4-4-12 hexadecimal digits).", err)
        app.dismiss_errors()
        app.screenshot("editing-5-table-data-editor-validation.png")

    def test_7_table_data_editor_stops_on_other_sessions(self):
        app = self.open_window()
        root = self.open_table_data(app, "select * from tazlo_e2e_edit.nokey", "a", "tazlo_e2e_edit.nokey")
        self.td_edit(app, root, 0, "b", "mine-0")
        self.td_edit(app, root, 1, "b", "mine-1")
        q("update nokey set b = 'theirs' where a = 'two'")
        app.pointer_click(app.button(root, "Commit 2 changed rows"))
        self.assertIn("A row was changed or deleted by another session since it was read: nothing was saved.", app.error_notice())
        app.dismiss_errors()
        self.assertEqual(q("select string_agg(a || ':' || b, ',' order by a) from nokey"), "one:x,two:theirs")
        # A partitioned table without a key: one ctid in two partitions.
        app.pointer_click(app.find("[data-window-tab^='sql']"))
        part = self.open_table_data(app, "select * from tazlo_e2e_edit.parted order by k", "v", "tazlo_e2e_edit.parted")
        ctids = app.execute("return [...document.querySelectorAll(arguments[0] + ' tbody tr')].length", part)
        self.assertEqual(ctids, 2)
        self.td_edit(app, part, 0, "v", "changed")
        app.pointer_click(app.button(part, "Commit 1 changed row"))
        self.assertIn("rows matched one edited row: nothing was saved.", app.error_notice())
        self.assertEqual(q("select string_agg(k || ':' || v, ',' order by k) from parted"), "1:same,101:same")

    def test_9_related_records_suggestions_and_paste_back(self):
        app = self.open_window()
        # both queries at once: the orders and the people
        area = app.wait_for(app.active_window() + " .monaco-editor textarea", 20)
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["Control", "a"])
        app.type(area, "select id, person, what from tazlo_e2e_edit.orders order by id;\n"
                       "select id, name from tazlo_e2e_edit.people order by id;\n")
        app.keys(["Control", "a"])
        app.keys(["Control", "Enter"])  # the selection: a result tab each
        app.wait_shell_status(lambda s: "2 statements completed" in s, "the two statements")
        titles = lambda: app.find_all(app.active_window() + " .tazlo-result-title")
        wait_until(lambda: len(titles()) >= 2, 30, what="two results")
        orders_tab, people_tab = titles()[0], titles()[1]
        tab_of = lambda start: wait_until(lambda: next((t for t in titles() if app.text(t).startswith(start)), None), 30, what=start)

        # the parent row of the second order
        app.pointer_click(orders_tab)
        app.header("person")
        app.pointer_click(app.cell(1, 1))
        app.context_click(app.cell(1, 1))
        app.menu_item("Related Records")
        app.menu_item("Parent: people (person)")
        tab_of("people (parent of ")
        app.header("name")
        wait_until(lambda: shown(app, 1) == ["Ann"], 15, what="the parent row")
        app.screenshot("editing-7-related-parent.png")

        # the orders of a person, following the person row
        app.pointer_click(people_tab)
        app.header("name")
        app.pointer_click(app.cell(0, 1))
        app.context_click(app.cell(0, 1))
        app.menu_item("Related Records")
        app.menu_item("… linked, follows the selected row")
        children = tab_of("orders (children of ")
        app.header("what")
        wait_until(lambda: shown(app, 2) == ["tea", "cake"], 15, what="Ann's orders")
        app.pointer_click(people_tab)
        app.header("name")
        app.pointer_click(app.cell(1, 1))
        app.pointer_click(children)
        app.header("what")
        wait_until(lambda: shown(app, 2) == ["soup"], 15, what="Bob's orders after the move")

        # the person column suggests the people with their names; a name typed stores its id
        app.pointer_click(orders_tab)
        app.header("person")
        self.assertIn("can be edited", app.unlock())
        app.pointer_click(app.cell(2, 1))
        app.keys(["F2"])
        box = app.wait_for(app.grid() + " .tg-editor input")
        app.wait_for(app.grid() + " .tg-editor .tg-values")
        app.keys(["ArrowDown"])
        wait_until(lambda: [app.text(e) for e in app.find_all(app.grid() + " .tg-suggestion-label")] == ["Ann", "Bob", "Cy"], 15,
                   what="the suggested people")
        app.screenshot("editing-8-foreign-key-values.png")
        app.fill(box, "cy")
        app.keys(["Enter"])  # takes the suggestion
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: box}) == "3", 5, what="the chosen id")
        app.keys(["Enter"])  # ends the edit
        wait_until(lambda: not app.find_all(app.grid() + " .tg-editor"), 5, what="the editor to close")
        self.assertEqual(app.execute("return arguments[0].textContent", {ELEMENT: app.cell(2, 1)}), "3")
        app.pointer_click(app.tool("Revert all changes"))

        # a copy pasted back keeps its NULL: the copied what of a row with none
        q("update orders set what = null where id = 11")
        app.pointer_click(app.tool("Refresh (re-query)"))
        wait_until(lambda: shown(app, 2)[1:2] == ["(null)"], 15, what="the refreshed rows")
        if "can be edited" not in app.shell_status():
            app.unlock()
        app.pointer_click(app.cell(1, 2))
        app.keys(["Control", "c"])
        app.wait_shell_status(lambda s: s.startswith("Copied"), "the copy")
        app.pointer_click(app.cell(0, 2))
        app.keys(["Control", "v"])
        app.wait_shell_status(lambda s: "1 row pasted" in s, "the paste")
        app.pointer_click(app.tool("Apply changes (Ctrl+Enter)"))
        app.wait_shell_status(lambda s: "1 change posted" in s, "the posting")
        app.run_statement("commit")
        self.assertEqual(q("select coalesce(what, 'NULL') from orders where id = 10"), "NULL")
        q("update orders set what = 'tea' where id = 10; update orders set what = 'cake' where id = 11")


if __name__ == "__main__":
    unittest.main(verbosity=2)
