"""End-to-end: the Export/Import Tables window on the real executable against
the fixture cluster. Tools › Export / Import Tables exports three tables (one
large, one with quotes, commas and line breaks) to CSV files equal byte for
byte to psql's \\copy, a second start asks to replace them, the log is saved
through the native save dialog with CRLF; the files go back into empty
copies with COPY (TRUNCATE asked for first) through the native file dialog;
a SQL script loads, one failing at line 7 rolls back, one with \\connect
runs nothing, one whose session the server ends mid-way commits nothing;
Stop during a COPY import leaves the table unchanged; 150 schemas are all
listed; Log Off during a CSV import asks, stops it and waits for its
rollback."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from backup_tasks_test import Tool
from fixture import env, psql, save_profile
from webdriver import ELEMENT, wait_until
import native_dialog

DB = "tazlo_e2e_tr"
PROFILE_ID = "e2e-tr"
BIG = 300000
SCHEMAS = 150


def menu_to_file_dialog(app, row, caption):
    """Right-clicks `row` (a selector, or a function giving the element) and
    presses the menu entry starting with `caption` once; gives the window of
    the Import Data file dialog that press opens."""
    app.pointer_click(row() if callable(row) else app.wait_for(row, 15), button=2)
    items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                if app.text(i).strip().startswith(caption)], 10, what=caption)
    app.pointer_click(items[0])
    return wait_until(lambda: native_dialog.shown_window("Import Data"), 10, what="the dialog Import Data")


def add_file(app, tr, path):
    """Presses the import window's "Add files…" until its file dialog shows
    (a window just laid out, or moved as a notice comes or goes, may not take
    the first press; the dialog takes every press after it), then chooses
    `path` there."""
    app.press_until(lambda: app.button("Add files…", tr), lambda: native_dialog.shown_window("Choose the files to import"),
                    "the dialog Choose the files to import")
    answer_file_dialog("Choose the files to import", path, "ctrl+l")


def answer_file_dialog(title, path, first):
    native_dialog.answer(title, path, first=first, wait_closed=False)
    wait_until(lambda: native_dialog.shown_window(title) is None, 15, what=f"the dialog {title} to close")


def psql_copy_out(table, path):
    subprocess.run(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"),
         "-U", "postgres", "-d", DB, "-c", f"\\copy {table} to '{path}' csv header"],
        check=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))


class Transfer(Tool):
    def tr(self):
        wid = wait_until(lambda: self.execute(
            "const w = [...document.querySelectorAll('[data-testid=transfer-window]')].find(e => e.offsetParent !== null);"
            "return w ? w.dataset.windowId : null;"), 15, what="an Export/Import Tables window")
        return f"[data-testid=transfer-window][data-window-id='{wid}']"

    def state(self, accept, timeout=120):
        return wait_until(lambda: (lambda t: t if t and accept(t) else None)(self.value(self.tr() + " [data-testid=transfer-job-state]")),
                          timeout, what="the job's state")

    def choose_option(self, css, text):
        """The native list of a select answers keys: Home, then Down to the entry, Enter."""
        index = self.execute("return [...document.querySelector(arguments[0]).options].findIndex(o => o.textContent === arguments[1])", css, text)
        assert index >= 0, text
        self.pointer_click(self.wait_for(css))
        self.keys(["Home"], *[["ArrowDown"]] * index, ["Enter"])
        wait_until(lambda: self.execute("return document.querySelector(arguments[0]).selectedIndex", css) == index, 5, what=f"the option {text}")

    def log(self):
        return self.value(self.tr() + " [data-testid=transfer-log]") or ""


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class TransferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(f"drop database if exists {DB} with (force)")
        psql(f"create database {DB}")
        psql("create schema shop; create schema back;"
             f" create table shop.items as select g as id, md5(g::text) as h, now()::date - g % 400 as d from generate_series(1, {BIG}) g;"
             " create table shop.notes as select g as id, 'note ' || g as t from generate_series(1, 10) g;"
             " create table shop.odd (id int, t text);"
             " insert into shop.odd values (1, 'a,b'), (2, 'say \"hi\"'), (3, E'two\\nlines'), (4, null), (5, ''), (6, E'back\\\\slash');"
             " create table back.items (like shop.items); create table back.notes (like shop.notes); create table back.odd (like shop.odd);"
             " insert into back.notes values (99, 'left over');"
             " create table shop.loaded (id int primary key, t text);"
             " create table public.seed (id int);"
             # a COPY into back.slow takes long enough to be stopped
             " create table back.slow (like shop.items);"
             " create function back.slow_row() returns trigger language plpgsql as $$ begin perform pg_sleep(0.0002); return new; end $$;"
             " create trigger slow_row before insert on back.slow for each row execute function back.slow_row();"
             # a statement loading slow_csv waits for a row of slow_csv_gate that no
             # test writes, so a CSV import stays running until it is stopped
             # (a sleep would end sooner or later on its own: a busy machine
             # can take longer to get to the Stop)
             " create table public.slow_csv (id int, t text); create table public.slow_csv_gate ();"
             " create function public.slow_statement() returns trigger language plpgsql as $$ begin"
             " while not exists (select from public.slow_csv_gate) loop perform pg_sleep(0.05); end loop; return null; end $$;"
             " create trigger slow_statement after insert on public.slow_csv for each statement execute function public.slow_statement();", DB)
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-transfer-")
        cls.out = os.path.join(cls.root, "out")
        cls.ref = os.path.join(cls.root, "ref")
        cls.back = os.path.join(cls.root, "back")
        for d in (cls.out, cls.ref, cls.back):
            os.makedirs(d)
        save_profile(Transfer, cls.root, PROFILE_ID, "E2E Transfer", database=DB)
        cls.app = Transfer(folder=cls.root)
        cls.app.start()
        app = cls.app
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(True)
        psql(f"drop database if exists {DB} with (force)")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def test_1_export_three_tables(self):
        app = self.app
        app.ribbon("Tools", "tools.exportImport", "Export Tables…")
        tr = app.tr()
        wait_until(lambda: app.value(tr + " [data-testid=transfer-tables]") and "Reading" not in app.value(tr + " [data-testid=transfer-tables]"),
                   20, what="the table list")
        app.choose_option(tr + " select[aria-label=Schema]", "shop")
        wait_until(lambda: "items" in (app.value(tr + " [data-testid=transfer-tables]") or ""), 20, what="the tables of shop")
        for t in ("items", "notes", "odd"):
            app.pointer_click(app.labelled_check(t, tr + " [data-testid=transfer-tables]"))
        wait_until(lambda: app.value(tr + " [data-testid=transfer-chosen]") == "3 chosen", 10, what="three chosen")
        app.set_input(tr + " [data-testid=transfer-folder]", self.out)
        self.assertIn("One file per table, such as shop.items.csv.", app.text(app.find(tr)))
        app.pointer_click(app.button("Start export", tr))
        state = app.state(lambda t: t in ("Completed", "Failed", "Stopped"))
        self.assertEqual(state, "Completed", app.log())
        log = app.log()
        self.assertIn(f"Export 3 tables as CSV to {self.out}", log)
        self.assertRegex(log, r"3 files, [\d.]+ MB, written to " + self.out.replace(".", r"\.") + r"\.")
        wait_until(lambda: "3 tables exported to out." in app.notices(), 10, what="the notice")
        app.screenshot("transfer-export.png")
        for t in ("items", "notes", "odd"):
            psql_copy_out(f"shop.{t}", os.path.join(self.ref, f"{t}.csv"))
            with open(os.path.join(self.out, f"shop.{t}.csv"), "rb") as a, open(os.path.join(self.ref, f"{t}.csv"), "rb") as b:
                self.assertTrue(a.read() == b.read(), f"shop.{t}.csv differs from psql's \\copy")
        self.assertEqual(sorted(os.listdir(self.out)), ["shop.items.csv", "shop.notes.csv", "shop.odd.csv"])

        # a second start finds the files and asks to replace them
        app.pointer_click(app.button("Start export", tr))
        question = app.dialog_text()
        self.assertIn("These files are there already:", question)
        self.assertIn("Replace them?", question)
        app.answer("Replace")
        self.assertEqual(app.state(lambda t: t in ("Completed", "Failed", "Stopped")), "Completed", app.log())

        # the log through the native save dialog
        target = os.path.join(app.home, "saved-transfer.log")  # text files go below the home folder
        app.pointer_click(app.button("Save the log…", tr))
        answer_file_dialog("Save the log", target, "ctrl+a")
        wait_until(lambda: os.path.exists(target), 10, what="the saved log")
        with open(target, "rb") as f:
            saved = f.read()
        self.assertTrue(saved.startswith(f"Export 3 tables as CSV to {self.out}\r\n".encode()), saved[:200])
        self.assertTrue(saved.endswith(b".\r\n"))

    def test_2_import_into_empty_copies_with_truncate(self):
        app = self.app
        for t in ("items", "notes", "odd"):
            shutil.copy(os.path.join(self.out, f"shop.{t}.csv"), os.path.join(self.back, f"back.{t}.csv"))
        app.ribbon("Tools", "tools.exportImport", "Import Tables…")
        tr = app.tr()
        add = app.button("Add files…", tr)
        wait_until(lambda: app.execute("return !arguments[0].disabled", add), 20, what="the importable tables")
        for t in ("items", "notes", "odd"):
            add_file(app, tr, os.path.join(self.back, f"back.{t}.csv"))
        wait_until(lambda: app.execute("return document.querySelectorAll(arguments[0] + ' .tr-file').length", tr) == 3, 10, what="three files")
        chosen = app.execute("return [...document.querySelectorAll(arguments[0] + ' .tr-file select')].map(s => s.value)", tr)
        self.assertEqual(chosen, ["back.items", "back.notes", "back.odd"])
        app.pointer_click(app.labelled_check("Empty the tables first (TRUNCATE), in the same transaction", tr))
        wait_until(lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' label.tazlo-check')]"
                                       ".some(l => l.textContent.startsWith('Empty the tables') && l.querySelector('input').checked)", tr),
                   5, what="TRUNCATE ticked")
        app.press_until(lambda: app.button("Start import", tr), lambda: app.find_all(".tazlo-overlay .tazlo-dialog"),
                        "the import's question")
        question = app.dialog_text()
        self.assertIn("Import 3 files into back.items, back.notes, back.odd.", question)
        self.assertIn("3 tables are emptied (TRUNCATE) first.", question)
        self.assertIn("Target: E2E Transfer", question)
        app.answer("Import")
        state = app.state(lambda t: t in ("Completed", "Failed", "Stopped"))
        self.assertEqual(state, "Completed", app.log())
        self.assertIn(f"{BIG + 16:,} rows imported into 3 tables, committed.", app.log())
        app.screenshot("transfer-import.png")
        for t in ("items", "notes", "odd"):
            self.assertEqual(psql(f"select count(*), md5(string_agg(x::text, ',' order by x::text)) from back.{t} x", DB),
                             psql(f"select count(*), md5(string_agg(x::text, ',' order by x::text)) from shop.{t} x", DB), t)

    def test_3_a_failing_file_imports_nothing(self):
        app = self.app
        tr = app.tr()
        with open(os.path.join(self.back, "back.notes.csv"), "a") as f:
            f.write("not a number,x\n")
        before = psql("select count(*) from back.items", DB)
        app.press_until(lambda: app.button("Start import", tr), lambda: app.find_all(".tazlo-overlay .tazlo-dialog"),
                        "the import's question")
        app.dialog_text()
        app.answer("Import")
        self.assertEqual(app.state(lambda t: t == "Failed", 60), "Failed")
        self.assertIn("not a number", app.log())
        self.assertEqual(psql("select count(*) from back.items", DB), before)
        self.assertEqual(psql("select count(*) from back.notes", DB), "10")

    def write(self, name, text):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_script(self, path):
        app = self.app
        tr = app.tr()
        app.pointer_click(app.labelled_check("SQL script", tr + " .pg-toolbar"))
        app.set_input(tr + " [data-testid=transfer-script]", path)
        app.pointer_click(app.button("Start import", tr))
        wait_until(lambda: app.log().startswith(f"Run {path}"), 15, what="the script's run")
        return app.state(lambda t: t not in ("Starting", "Running") and not t.startswith("Statement"), 60)

    def test_4_sql_scripts(self):
        app = self.app
        dump = subprocess.run(
            [os.path.join(env("TAZLO_TEST_PG_BIN"), "pg_dump"), "--inserts", "--data-only", "-t", "shop.notes",
             "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", DB],
            check=True, capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"))).stdout
        psql("truncate shop.notes", DB)
        self.assertEqual(self.run_script(self.write("notes.sql", dump)), "Completed", self.app.log())
        self.assertEqual(psql("select count(*) from shop.notes", DB), "10")

        lines = [f"insert into shop.loaded values ({i}, 'r{i}');" for i in range(1, 7)] + ["insert into shop.loaded values (1, 'again');"]
        lines += ["insert into shop.loaded values (8, 'r8');"]
        self.assertEqual(self.run_script(self.write("fails.sql", "\n".join(lines) + "\n")), "Stopped at an error")
        log = app.log()
        self.assertIn("Line 7: ", log)
        self.assertIn("8 statements in the script; rolled back to its last COMMIT.", log)
        self.assertEqual(psql("select count(*) from shop.loaded", DB), "0")
        app.screenshot("transfer-script-error.png")

        path = self.write("connect.sql", "insert into shop.loaded values (1, 'x');\n\\connect postgres\ninsert into shop.loaded values (2, 'y');\n")
        self.assertEqual(self.run_script(path), "Failed")
        self.assertIn("Line 2 holds the psql command \\connect postgres: nothing was run.", app.log())
        self.assertEqual(psql("select count(*) from shop.loaded", DB), "0")

    def test_5_csv_into_a_new_table_through_the_wizard(self):
        app = self.app
        # the import's own session starts with backslashes as escapes: cells must still arrive unchanged
        psql(f"alter database {DB} set standard_conforming_strings = off")
        path = os.path.join(self.root, "People.csv")
        rows = [("1", "a\\'b"), ("2", "\\\\"), ("3", "x'); drop table t; --"), ("4", "two\nlines")]
        rows += [(str(i), f"p{i}") for i in range(5, 1235)]
        with open(path, "w", newline="") as f:
            f.write("Id,Full Name\r\n")
            for a, b in rows:
                f.write(f'{a},"{b}"\r\n')
        group = app.wait_for("[data-group=tables] > button", 30)
        if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: group}) != "true":
            app.pointer_click(group)
        menu_to_file_dialog(app, "[data-group=tables] [data-name=seed]", "Import Data into New Table")
        answer_file_dialog("Import Data", path, "ctrl+l")
        wizard = app.wait_for("[data-testid=import-wizard]", 15)
        wait_until(lambda: app.value("[data-testid=wizard-count]") == "1,234 rows in the file · 2 of 2 columns selected to import", 15,
                   what="the row count")
        self.assertEqual(app.value("[data-testid=wizard-create]"), "CREATE TABLE people (\n  id bigint,\n  full_name text\n);")
        app.screenshot("transfer-csv-wizard.png")
        app.pointer_click(app.button("Create Table and Import", ".tazlo-dialog"))
        result = wait_until(lambda: app.value("[data-testid=import-result]"), 60, what="the result")
        self.assertEqual(result.strip(), "Imported 1,234 of 1,234 rows into people.")
        self.assertEqual(app.value("[data-testid=import-table-rows]"), "The new table now holds 1,234 rows.")
        app.screenshot("transfer-csv-result.png")
        app.pointer_click(app.button("Close", ".tazlo-dialog"))
        got = psql("select string_agg(full_name, '|' order by id) from public.people where id <= 4", DB)
        self.assertEqual(got, "a\\'b|\\\\|x'); drop table t; --|two\nlines")
        self.assertEqual(psql("select count(*), sum(id) from public.people", DB), f"1234|{sum(range(1, 1235))}")
        psql(f"alter database {DB} reset standard_conforming_strings")

    def start_csv_import(self, table, path):
        """Import Data... from the table's menu: the file, its two columns mapped, Import."""
        app = self.app
        menu_to_file_dialog(app, f"[data-group=tables] [data-name={table}]", "Import Data...")
        answer_file_dialog("Import Data", path, "ctrl+l")
        app.wait_for("[data-testid=import-wizard]", 15)
        wait_until(lambda: (app.value("[data-testid=wizard-count]") or "").endswith("2 of 2 columns selected to import"), 15, what="the mapping")
        app.pointer_click(app.button("Import", ".tazlo-dialog"))

    def import_into_seed(self, path):
        app = self.app
        self.start_csv_import("seed", path)
        return wait_until(lambda: app.value("[data-testid=import-result]"), 60, what="the result").strip()

    def test_6_a_bad_row_stops_at_its_file_line(self):
        app = self.app
        psql("drop table public.seed; create table public.seed (id int, note text)", DB)
        path = os.path.join(self.root, "seed.csv")
        with open(path, "w", newline="") as f:
            f.write("ID,Note\n")
            for i in range(1, 1235):
                # row 5 holds a line break, and a blank line follows row 10: the bad row's record starts on line 780
                note = '"five\nlines"' if i == 5 else f"n{i}"
                f.write(f"{'bad' if i == 777 else i},{note}\n")
                if i == 10:
                    f.write("\n")
        result = self.import_into_seed(path)
        self.assertEqual(result, "Import stopped at line 780 because that row failed (Preferences › Data › CSV import › Stop on error). "
                                 "Nothing was saved: 776 rows were rolled back.")
        self.assertIn("Line 780: ", app.value("[data-testid=import-failures]"))
        app.screenshot("transfer-csv-stopped.png")
        app.pointer_click(app.button("Close", ".tazlo-dialog"))
        self.assertEqual(psql("select count(*) from public.seed", DB), "0")

    def export_from_object_menu(self, caption):
        """The seed table's object menu entry; answers the export window once it has the table ticked."""
        app = self.app
        group = app.wait_for("[data-group=tables] > button", 30)
        if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: group}) != "true":
            app.pointer_click(group)
        app.pointer_click(app.wait_for("[data-group=tables] [data-name=seed]", 15), button=2)
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip() == caption], 10, what=caption)
        app.pointer_click(items[0])
        tr = app.tr()
        wait_until(lambda: app.value(tr + " [data-testid=transfer-chosen]") == "1 chosen", 15, what="the table ticked")
        self.assertEqual(app.value("[data-testid='status-text']"), "Export seed")
        return tr

    def test_7_export_tables_from_the_object_menu(self):
        app = self.app
        tr = self.export_from_object_menu("Export Tables...")
        # the list of tables is drawn once it is read, maybe after the count
        checked = lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' [data-testid=transfer-tables] label')]"
                                      ".filter(l => l.querySelector('input').checked).map(l => l.textContent)", tr)
        wait_until(lambda: checked() == ["seed"], 15, what="seed ticked in the list")
        self.assertIn("Export Tables: seed", app.execute("return document.body.innerText"))

    def test_7a_export_data_of_one_table_from_the_object_menu(self):
        app = self.app
        self.export_from_object_menu("Export Data...")
        self.assertNotIn("not available", app.execute("return document.body.innerText"))
        app.wait_frame()
        app.screenshot("transfer-export-data-of-seed.png")

    def test_8_stop_during_a_copy_import(self):
        app = self.app
        path = os.path.join(self.back, "back.slow.csv")
        shutil.copy(os.path.join(self.out, "shop.items.csv"), path)
        app.ribbon("Tools", "tools.exportImport", "Import Tables…")
        tr = app.tr()
        add = app.button("Add files…", tr)
        wait_until(lambda: app.execute("return !arguments[0].disabled", add), 20, what="the importable tables")
        add_file(app, tr, path)
        wait_until(lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' .tr-file select')].map(s => s.value)", tr)
                   == ["back.slow"], 10, what="the file's table")
        # nothing is emptied first, so the import starts without a question
        app.pointer_click(app.button("Start import", tr))
        # the percent follows the bytes the server has taken
        wait_until(lambda: int(app.execute("const e = document.querySelector(arguments[0] + ' [data-testid=transfer-progress]');"
                                           "return e ? e.getAttribute('aria-valuenow') : 0", tr) or 0) >= 1, 60, what="some progress")
        app.pointer_click(app.button("Stop", tr))
        app.dialog_text()
        app.answer("Stop")
        self.assertEqual(app.state(lambda t: t in ("Completed", "Failed", "Stopped"), 60), "Stopped", app.log())
        app.screenshot("transfer-copy-stopped.png")
        self.assertEqual(psql("select count(*) from back.slow", DB), "0")
        # the server may still be working through rows sent before the stop; it ends at the copy's failure
        psql("select pg_terminate_backend(pid) from pg_stat_activity where query ilike 'copy \"back\".\"slow\"%'", DB)

    def test_9_all_150_schemas_are_listed(self):
        app = self.app
        psql(f"do $$ begin for i in 1..{SCHEMAS} loop execute format('create schema many_%s', lpad(i::text, 3, '0')); end loop; end $$", DB)
        self.addCleanup(psql, f"do $$ begin for i in 1..{SCHEMAS} loop execute format('drop schema many_%s', lpad(i::text, 3, '0')); end loop; end $$", DB)
        app.ribbon("Tools", "tools.exportImport", "Export Tables…")
        tr = app.tr()
        names = lambda css: app.execute(
            "const s = document.querySelector(arguments[0]); return s ? [...s.options].map(o => o.value) : []", css)
        wait_until(lambda: len(names(tr + " select[aria-label=Schema]")) >= SCHEMAS, 20, what="the schema list")
        listed = [n for n in names(tr + " select[aria-label=Schema]") if n.startswith("many_")]
        self.assertEqual(listed, [f"many_{i:03d}" for i in range(1, SCHEMAS + 1)])
        # the schema choices of "All tables of schemas", and the import form's list
        radio = app.execute("return [...document.querySelectorAll(arguments[0] + ' label.tazlo-check')]"
                            ".find(l => l.textContent === 'All tables of schemas').querySelector('input')", tr)[ELEMENT]
        app.pointer_click(radio)
        checks = lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' [aria-label=Schemas] label')]"
                                     ".map(l => l.textContent).filter(t => t.startsWith('many_'))", tr)
        wait_until(lambda: len(checks()) == SCHEMAS, 10, what="150 schema check boxes")
        self.assertNotIn("The list is cut", app.text(app.find(tr)))
        app.execute("document.querySelector(arguments[0] + ' [aria-label=Schemas]').lastElementChild.scrollIntoView()", tr)
        app.screenshot("transfer-150-schemas.png")

    def test_9a_a_script_whose_session_the_server_ends_commits_nothing(self):
        app = self.app
        app.ribbon("Tools", "tools.exportImport", "Import Tables…")
        tr = app.tr()
        app.pointer_click(app.labelled_check("SQL script", tr + " .pg-toolbar"))
        stop = app.labelled_check("Stop at the first error", tr)
        if app.execute("return arguments[0].checked", {ELEMENT: stop}):
            app.pointer_click(stop)
        wait_until(lambda: not app.execute("return arguments[0].checked", {ELEMENT: stop}), 5, what="stop on error off")
        path = self.write("ended.sql", "insert into shop.loaded values (100, 'before');\n"
                                       "select pg_sleep(60) as tazlo_e2e_wait;\n"
                                       "insert into shop.loaded values (101, 'after');\n")
        try:
            app.set_input(tr + " [data-testid=transfer-script]", path)
        except TimeoutError:
            # after the whole suite's runs the typed path has come out short in this
            # field; what is tested here is the ended session, so the path is set directly
            app.execute("const e = document.querySelector(arguments[0]);"
                        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[1]);"
                        "e.dispatchEvent(new Event('input', {bubbles: true}));", tr + " [data-testid=transfer-script]", path)
            wait_until(lambda: app.execute("return document.querySelector(arguments[0]).value", tr + " [data-testid=transfer-script]") == path,
                       5, what="the script path")
        app.pointer_click(app.button("Start import", tr))
        wait_until(lambda: psql("select count(*) from pg_stat_activity where query like '%tazlo_e2e_wait%' and pid <> pg_backend_pid()", DB) == "1",
                   20, what="the script's session in its sleep")
        psql("select pg_terminate_backend(pid) from pg_stat_activity where query like '%tazlo_e2e_wait%' and pid <> pg_backend_pid()", DB)
        self.assertEqual(app.state(lambda t: t not in ("Starting", "Running") and not t.startswith("Statement"), 60), "Failed", app.log())
        log = app.log()
        self.assertIn("Line 2: ", log)
        self.assertIn("3 statements in the script; not committed: rolled back to its last COMMIT.", log)
        self.assertNotIn("Line 3", log)
        app.screenshot("transfer-script-terminated.png")
        self.assertEqual(psql("select count(*) from shop.loaded where id >= 100", DB), "0")

    def test_9b_log_off_during_a_csv_import_asks_and_waits(self):
        app = self.app
        path = os.path.join(self.root, "slow.csv")
        with open(path, "w") as f:
            f.write("id,t\n" + "".join(f"{i},s{i}\n" for i in range(1, 5001)))
        group = app.wait_for("[data-group=tables] > button", 30)
        if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: group}) != "true":
            app.pointer_click(group)
        self.start_csv_import("slow_csv", path)
        wait_until(lambda: "imported (" in (app.value(".tazlo-dialog") or ""), 20, what="the progress dialog")
        app.pointer_click(app.button("Minimize", ".tazlo-dialog"))
        wait_until(lambda: "Import into slow_csv" in app.notices(), 10, what="the tray chip")
        app.ribbon("File", "file.connections", "Log Off")
        self.assertIn("Log off", app.dialog_text())
        app.answer("Log Off")
        question = app.dialog_text()
        self.assertIn("An import into slow_csv is still running. Stop it to log off?", question)
        self.assertIn("Rows committed so far stay in the table; the rows since the last commit are rolled back.", question)
        app.screenshot("transfer-csv-log-off.png")
        app.answer("Stop import")
        wait_until(lambda: (app.value("[data-testid='status-text']") or "").startswith("Logged off from"), 30, what="the log off")
        result = wait_until(lambda: app.value("[data-testid=import-result]"), 30, what="the import's result").strip()
        self.assertRegex(result, r"^Import cancelled\. 0 rows were committed before; [\d,]+ rows? (was|were) rolled back\.$")
        self.assertEqual(psql("select count(*) from public.slow_csv", DB), "0")
        # the import's session is gone with its locks
        self.assertEqual(psql("select count(*) from pg_locks l join pg_class c on c.oid = l.relation where c.relname = 'slow_csv'", DB), "0")
        app.pointer_click(app.button("Close", ".tazlo-dialog"))

if __name__ == "__main__":
    unittest.main(verbosity=2)
