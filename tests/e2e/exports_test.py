"""End-to-end: exports from the result grid on the real executable against the
fixture cluster. "All rows of the query" of 1,000,000 rows writes a CSV of
exactly the rows of one read while another session inserts; the progress
dialog minimises into the tray and ends in "Export finished"; a cancelled
export says "Export cancelled" and leaves no file."""
import os
import shutil
import subprocess
import threading
import unittest

from fixture import TableWindowCase, env, psql
from grid_test import Ide
from search_sessions_test import psql_session
from webdriver import ELEMENT, WebDriverError, wait_until
import native_dialog

TABLE = "tazlo_e2e_export"
PROFILE_ID = "e2e-export"
ROWS = 1_000_000


def answer_save_dialog(path, title="Export"):
    """Types the path into the desktop's save dialog and accepts it; with no
    path, accepts the folder and name the dialog offers."""
    # the next dialog of this title must not find this one: wait for it to go
    native_dialog.answer(title, path)


class Exporter(Ide):
    def labelled(self, text, within=".tazlo-dialog[aria-label='Export']"):
        """The input of the check box or radio button whose label starts with the text."""
        def find():
            for label in self.find_all(within + " label.tazlo-check"):
                if self.text(label).strip().startswith(text):
                    return self._lookup(f"/element/{label}/element", "input")[ELEMENT]
            return None
        return wait_until(find, 10, what=f"the option {text}")

    def menu_path(self, *labels):
        """Walks the open context menu with the arrow keys (the cell menu is
        taller than the window) and activates the last entry."""
        for depth, label in enumerate(labels):
            wait_until(lambda: len(self.find_all(".tazlo-context-menu")) > depth, 10, what=f"the menu holding {label}")
            for _ in range(60):
                focused = self.execute("const e = document.activeElement; return e && e.getAttribute('role') === 'menuitem'"
                                       " ? e.textContent.trim() : null")
                if focused and focused.startswith(label):
                    break
                self.keys(["ArrowDown"])
            else:
                raise AssertionError(f"no menu entry {label}")
            self.keys(["ArrowRight"] if depth < len(labels) - 1 else ["Enter"])

    def status_bar(self):
        return self.execute("return [...document.querySelectorAll(\"[data-testid='status-text']\")]"
                            ".map(e => e.textContent).join(' | ')")


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class ExportTest(TableWindowCase):
    app_class = Exporter
    table = TABLE
    profile_id = PROFILE_ID
    profile_name = "E2E Export"
    folder_prefix = "tazlo-e2e-export-"

    @classmethod
    def make_table(cls):
        psql(f"drop table if exists {TABLE}; create table {TABLE} as select g as id, 'v' || g as v"
             f" from generate_series(1, {ROWS}) g; alter table {TABLE} add primary key (id)")

    def start_all_rows_export(self, app, path, shot=None, before=None):
        app.run_sql(f"select id, v from {TABLE} order by id")
        app.header("id")
        app.wait_status(lambda s: "fetched" in s, "the first page")
        if before:
            before()
        app.pointer_click(app.tool("Export…"))
        app.wait_for(".tazlo-dialog[aria-label='Export']")
        app.pointer_click(app.labelled("All rows of the query"))
        app.wait_text(".tazlo-dialog[aria-label='Export']", lambda t: "the query runs again in this session" in t)
        if shot:
            app.wait_frame()
            app.screenshot(shot)
        app.answer("Export…")
        answer_save_dialog(path)
        return app.wait_for(".tazlo-dialog[aria-label^='Export: ']", 30)

    def lock_table(self):
        """Another session's lock on the table, held until the test ends or
        commits it: an export's read waits behind it."""
        p = psql_session("e2e-export-lock", "begin;", f"lock table {TABLE} in access exclusive mode;")

        def unlock():
            p.stdin.close()
            p.kill()
            p.wait()
        self.addCleanup(unlock)
        wait_until(lambda: psql("select count(*) from pg_locks l join pg_class c on c.oid = l.relation where"
                                f" c.relname = '{TABLE}' and l.mode = 'AccessExclusiveLock' and l.granted") == "1",
                   30, what="the lock")
        return p

    def test_1_all_rows_of_a_changing_table(self):
        app = self.open_window()
        path = os.path.join(self.out, "all rows.csv")
        # The read waits behind another session's lock, so the job stays running
        # while its dialog is minimised.
        locker = []
        self.start_all_rows_export(app, path, "export-1-dialog.png", before=lambda: locker.append(self.lock_table()))
        app.wait_text(".tazlo-dialog[aria-label^='Export: '] .tx-progress", lambda t: "rows fetched…" in t)
        app.wait_frame()
        app.screenshot("export-2-progress.png")
        app.answer("Minimize")
        app.wait_for(".tx-tray .tx-chip")
        app.wait_frame()
        app.screenshot("export-3-tray.png")
        locker[0].stdin.write("commit;\n")
        locker[0].stdin.flush()
        # Another session inserts while the export reads.
        inserter = threading.Thread(target=lambda: psql(
            f"insert into {TABLE} select -g, 'late' from generate_series(1, 5000) g"))
        inserter.start()
        inserter.join()
        finished = wait_until(lambda: app.find_all(".tazlo-dialog[aria-label='Export finished']"), 300, what="Export finished")
        text = app.text(finished[0])
        with open(path, newline="") as f:
            lines = f.read().split("\r\n")
        self.assertEqual(lines[0], "id,v")
        self.assertEqual(lines[-1], "")
        ids = [int(line.split(",")[0]) for line in lines[1:-1]]
        # One read of the table: the insert is in it whole or not at all (on a
        # busy machine it can commit before the read, freed from the lock,
        # takes its snapshot).
        late = sum(1 for i in ids if i < 0)
        self.assertIn(late, (0, 5000))
        exported = ROWS + late
        self.assertIn(f"{exported:,} rows exported to {path}", text)
        app.wait_frame()
        app.screenshot("export-4-finished.png")
        app.answer("Close")
        self.assertIn(f"Exported {exported:,} rows to {path}", app.status_bar())
        self.assertEqual(len(ids), exported)
        self.assertEqual(len(set(ids)), exported, "no key twice")
        self.assertEqual(ids[late:late + 2] + ids[-1:], [1, 2, ROWS])
        # Byte for byte psql's own CSV of the same rows, at the line end the dialog chose.
        theirs = os.path.join(self.out, "psql.csv")
        where = "" if late else "where id > 0 "
        subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_HOST"),
                        "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1",
                        "-c", f"\\copy (select id, v from {TABLE} {where}order by id) to '{theirs}' csv header"],
                       check=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        with open(path, "rb") as f, open(theirs, "rb") as g:
            self.assertTrue(f.read() == g.read().replace(b"\n", b"\r\n"), "the export equals psql's file")

    def test_2_cancel(self):
        app = self.open_window()
        path = os.path.join(self.out, "cancelled.csv")
        # the read waits behind a lock, so the export is still running when
        # Cancel is pressed, however busy the machine
        self.start_all_rows_export(app, path, before=self.lock_table)
        app.answer("Cancel")
        wait_until(lambda: "Export cancelled" in app.status_bar(), 60, what="Export cancelled")
        self.assertFalse(app.find_all(".tazlo-dialog[aria-label^='Export']"))
        self.assertFalse(os.path.exists(path))

    def test_3_two_results_into_one_workbook(self):
        app = self.open_window()
        area = app.wait_for(app.active_window() + " .monaco-editor textarea", 20)
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.type(area, "select 1 as n, 'first <&>' as t, date '2026-01-01' as d;\nselect 2.5 as n, 'second' as t;")
        app.keys(["Control", "Shift", "Enter"])
        tabs = wait_until(lambda: (lambda t: t if len(t) == 2 else None)(
            app.find_all(app.active_window() + " .tazlo-result-tabs [role=tab]")), 30, what="two result tabs")
        for t in reversed(tabs):  # each result's grid is made when it is shown
            app.pointer_click(t)
            app.header("n")
        # a cell of the grid shown (the other result's grid stays in the page,
        # hidden); a grid drawn again meanwhile makes the cell stale: take it again
        def right_click_a_cell():
            cell = app.execute(
                "return [...document.querySelectorAll(arguments[0] + ' .tg-cell')].find(e => e.offsetParent !== null) || null;",
                app.grid())
            if not cell:
                return False
            app.context_click(cell[ELEMENT])
            return True
        wait_until(right_click_a_cell, 10, what="a right-click on a cell of the shown grid")
        app.menu_path("Export", "Export All Results to Excel Workbook…")
        dialog = ".tazlo-dialog[aria-label='Export']"
        app.wait_text(dialog, lambda t: "One workbook, one worksheet per result (XLSX)" in t)
        app.wait_frame()
        app.screenshot("export-5-workbook-dialog.png")
        self.assertTrue(app.execute("return arguments[0].checked", {ELEMENT: app.labelled("One workbook")}))
        app.answer("Export…")
        path = os.path.join(self.out, "both.xlsx")
        answer_save_dialog(path)
        wait_until(lambda: "Exported 2 rows to " + path in app.status_bar(), 60, what="the workbook")
        self.assertIn("No errors detected", subprocess.run(["unzip", "-t", path], capture_output=True, text=True).stdout)
        csv = os.path.join(self.out, "csv")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{self.root}/lo", "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                        "--outdir", csv, path], check=True, capture_output=True, timeout=180,
                       env=dict(os.environ, HOME=self.root))
        sheets = sorted(os.listdir(csv))
        self.assertEqual(len(sheets), 2, sheets)
        texts = []
        for name in sheets:
            with open(os.path.join(csv, name)) as f:
                texts.append(f.read().replace("\r\n", "\n"))
        self.assertIn("n,t,d\n1,first <&>,2026-01-01\n", texts)
        self.assertIn("n,t\n2.5,second\n", texts)

    def test_4_insert_file_loads_back_equal(self):
        src = "tazlo_e2e_export_types"
        psql(f"drop table if exists {src}, {src}_copy; create table {src} (id int, d date, ts timestamp, tz timestamptz,"
             f" n numeric, b bytea, t text); insert into {src} values"
             f" (1, '2026-01-31', '2026-01-31 23:59:59.123456', '2026-01-31 10:00:00+05:30', 12345678901234567890.0001,"
             f" '\\x00ff27', E'it''s a \\\\ back' || repeat('x', 5000)), (2, null, null, null, null, null, '');"
             f" create table {src}_copy (like {src})")
        self.addCleanup(psql, f"drop table if exists {src}, {src}_copy")
        app = self.open_window()
        app.execute("localStorage.setItem('tazlo.grid.export', JSON.stringify({format: 'insert'}))")
        app.run_sql(f"select * from {src} order by id")
        app.header("id")
        app.pointer_click(app.tool("Export…"))
        table = app.wait_for(".tazlo-dialog[aria-label='Export'] input[placeholder='public.tazlo_e2e_export_types'],"
                             f" .tazlo-dialog[aria-label='Export'] input[placeholder='{src}']")
        app.pointer_click(table)
        app.fill(table, f"{src}_copy")
        app.answer("Export…")
        path = os.path.join(self.out, "types.sql")
        answer_save_dialog(path)
        wait_until(lambda: "Exported 2 rows to " + path in app.status_bar(), 60, what="the INSERT file")
        with open(path) as f:
            sql = f.read()
        self.assertNotRegex(sql, "TO_DATE|TO_TIMESTAMP|TO_CLOB")
        subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1",
                        "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres",
                        "-c", "set standard_conforming_strings = off", "-f", path],
                       check=True, capture_output=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        self.assertEqual(psql(f"select count(*) from ((table {src} except table {src}_copy) union all"
                              f" (table {src}_copy except table {src})) x"), "0")
        self.assertEqual(psql(f"select count(*) from {src}_copy"), "2")

    def test_5_workbook_numbers_keep_their_scale_and_the_dialog_reads_plainly(self):
        app = self.open_window()
        app.execute("localStorage.setItem('tazlo.grid.export', JSON.stringify({format: 'xlsx'}))")
        app.run_sql("select v::numeric(12, 2) as amount, v as plain from (values (1.5), (-0.1), (1234567.5)) x (v)")
        app.header("amount")
        app.pointer_click(app.tool("Export…"))
        dialog = ".tazlo-dialog[aria-label='Export']"
        app.wait_for(dialog + " [data-part='wrap-length']")
        # "Wrap text longer than [100] characters" is one line
        lines = app.execute(
            "const row = document.querySelector(arguments[0] + \" [data-part='wrap-length']\");"
            "const tops = [...row.querySelectorAll('span, input')].map(e => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2));"
            "return new Set(tops.map(t => Math.round(t / 8))).size;", dialog)
        self.assertEqual(lines, 1)
        # Tab shows where it went: a ring of 2 px at least around the control in focus
        app.pointer_click(app.find(dialog + " input[aria-label='Wrap length']"))
        for _ in range(3):
            app.keys(["Tab"])
            ring = app.execute("const e = document.activeElement; const s = getComputedStyle(e);"
                               "return [e.tagName, s.outlineStyle, parseFloat(s.outlineWidth)];")
            self.assertNotEqual(ring[1], "none", ring)
            self.assertGreaterEqual(ring[2], 2, ring)
        app.wait_frame()
        app.screenshot("export-6-dialog-focus-ring.png")
        app.answer("Export…")
        path = os.path.join(self.out, "scale.xlsx")
        answer_save_dialog(path)
        wait_until(lambda: "Exported 3 rows to " + path in app.status_bar(), 60, what="the workbook")
        csv = os.path.join(self.out, "scale-csv")
        # the cells as a spreadsheet shows them
        subprocess.run(["soffice", f"-env:UserInstallation=file://{self.root}/lo", "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false",
                        "--outdir", csv, path], check=True, capture_output=True, timeout=180,
                       env=dict(os.environ, HOME=self.root))
        with open(os.path.join(csv, "scale.csv")) as f:
            self.assertEqual(f.read().replace("\r\n", "\n"), "Amount,Plain\n1.50,1.5\n-0.10,-0.1\n1234567.50,1234567.5\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
