"""End-to-end: what a command takes from the SQL window is the text on screen
at the moment it is given, even when the click comes right after fast
typing. The server's own record (current_query(), pg_stat_activity) shows the
whole statement ran: from the toolbar, the editor's menu, the ribbon, the
palette and the keys; a DELETE with a WHERE clicked at once deletes only its
rows. Format, Convert to Report, Explain and Save act on the whole text as
well."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from exports_test import answer_save_dialog
from fixture import ProfileCase, env, psql
from sql_window_test import Ide
from webdriver import ELEMENT, WebDriverError, wait_until

DATABASE = "tazlo_e2e_typed"
TABLE = "tazlo_e2e_typed_rows"


class Typist(Ide):
    def type_fast(self, text):
        """Empties the editor and types the text on the display's keyboard in one burst, as a
        fast typist does, without waiting for the editor to show it."""
        self.click(self.find(self.active_window() + " .monaco-editor .view-lines"))
        self.keys(["Control", "a"], ["Delete"])
        subprocess.run(["xdotool", "type", "--delay", "1", text], check=True)

    def wait_typed(self, text):
        try:
            wait_until(lambda: self.model_text() == text, 15, what="the typed text")
        except TimeoutError:
            self.screenshot("typed-failed.png")
            raise AssertionError(f"the editor holds {self.model_text()!r}, not {text!r}") from None

    def toolbar(self, command):
        self.pointer_click(self.find(self.active_window() + f" [data-command='{command}']"))

    def first_cell(self):
        rows = self.rows()
        return rows[0][0] if rows and rows[0] else None

    def session_pid(self):
        return wait_until(lambda: (re.match(r"Connected · PID (\d+)", self.part("session")) or [None, None])[1], 20,
                          what="the session's PID")

    def ribbon(self, tab, entry):
        for b in self.find_all("nav[aria-label='Main menu'] button"):
            if self.text(b).strip() == tab:
                self.pointer_click(b)
                break
        self.pointer_click(self.wait_for(f".tazlo-ribbon [data-entry='{entry}'] button"))

    def session_menu(self, entry, item):
        self.ribbon("Session", entry)

        def clicked():
            # the drop-down may draw its items again while it opens
            try:
                b = next((b for b in self.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                          if self.text(b).strip().startswith(item)), None)
                if b:
                    self.pointer_click(b)
                return bool(b)
            except WebDriverError:
                return False
        wait_until(clicked, 10, what=f"the ribbon item {item}")


def logged(word, extended=False):
    """The statements of the server log that name `word` (the test's database logs every statement);
    `extended`: also those sent with parameters (logged as "execute")."""
    path = os.path.join(os.path.dirname(env("TAZLO_TEST_PG_DATA")), "server.log")
    shape = re.compile(r"(?:statement|execute [^:]*): (.*)" if extended else r"statement: (.*)")
    with open(path, errors="replace") as f:
        return [m.group(1) for line in f if word in line and (m := shape.search(line.rstrip("\n")))]


def received(cell):
    """The statement inside the window's paging query, as the server received it."""
    m = re.fullmatch(r"select \* from \(\s*(.*?)\s*\) tazlo_page offset \d+ limit \d+", cell or "", re.S)
    return m.group(1) if m else cell


def probe(tag):
    """A query whose first cell is the text the server received."""
    return f"select current_query() as q, '{tag}' as tag, 2 as b, 3 as c from generate_series(1, 3) where 1 = 1"


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class TypedTextTest(ProfileCase):
    app_class = Typist
    profile_id = "e2e-typed-text"
    profile_name = "E2E Typed"
    folder_prefix = "tazlo-e2e-typed-"
    profile_database = DATABASE

    @classmethod
    def prepare(cls):
        psql(f"drop database if exists {DATABASE}")
        psql(f"create database {DATABASE}")
        # only this database's sessions log their statements
        psql(f"alter database {DATABASE} set log_statement = 'all'")
        psql(f"create table {TABLE} (id int primary key); insert into {TABLE} select generate_series(1, 6)", DATABASE)

    @classmethod
    def cleanup(cls):
        psql(f"drop database if exists {DATABASE} with (force)")

    def open_window(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        app.session_pid()
        return app

    def ran(self, app, tag):
        """Waits for the run of probe(tag) and checks the server received all of it."""
        try:
            wait_until(lambda: tag in (app.first_cell() or "") or app.part("state") == "Failed", 30,
                       what=f"the result of {tag}")
        except TimeoutError:
            app.screenshot("typed-failed.png")
            raise AssertionError(f"no result of {tag}: the editor holds {app.model_text()!r}, the first cell is"
                                 f" {app.first_cell()!r}, status {app.status()!r}") from None
        self.assertEqual(received(app.first_cell()), probe(tag), f"the editor holds {app.model_text()!r}")

    def test_a_click_right_after_typing_runs_the_whole_statement(self):
        app = self.open_window()
        # a burst of keys, then the toolbar's Run at once, a few times over
        for n in range(4):
            app.type_fast(probe(f"toolbar {n}"))
            app.toolbar("editor.runStatement")
            self.ran(app, f"toolbar {n}")
            # the server had all of it; the editor may paint its last keys a moment later on a busy machine
            app.wait_typed(probe(f"toolbar {n}"))
        app.screenshot("typed-1-toolbar-run-at-once.png")

        # a DELETE clicked at once deletes only the rows its WHERE names
        delete = f"delete from {TABLE} where id in (2, 4) and id > 0"
        # the server log outlives a run: an earlier run of the suite logged its DELETE too;
        # inside a transaction the statement goes with its savepoint as bound messages
        deletes = lambda: [s for s in logged(TABLE, extended=True) if s.startswith("delete")]
        earlier = len(deletes())
        app.type_fast(delete)
        app.toolbar("editor.runStatement")
        wait_until(lambda: app.exists(app.active_window() + " [data-part='transaction']") or app.part("state") == "Failed",
                   30, what="the DELETE to run")
        app.keys(["F10"])
        app.wait_message(lambda m: m == "Commit complete.", "the commit message")
        self.assertEqual(psql(f"select array_agg(id order by id) from {TABLE}", DATABASE), "{1,3,5,6}")
        self.assertEqual(deletes()[earlier:], [delete])
        app.screenshot("typed-2-delete-at-once.png")

    def test_b_every_run_entry_takes_the_text_on_screen(self):
        app = self.open_window()
        ran = lambda tag: self.ran(app, tag)  # noqa: E731

        # the editor's own menu: the right click places the caret, so it waits for the text
        app.type_fast(probe("context menu"))
        app.wait_typed(probe("context menu"))
        app.pointer_click(app.find(app.active_window() + " .monaco-editor .view-lines"), dx=30, dy=8, button=2)
        app.click(app.menu_item("Execute Current Statement"))
        ran("context menu")

        # the ribbon's Session › Execute › Current Statement: the menu bar takes the focus, so it waits too
        app.type_fast(probe("ribbon"))
        app.wait_typed(probe("ribbon"))
        app.session_menu("session.execute", "Current Statement")
        ran("ribbon")

        # the palette
        app.type_fast(probe("palette"))
        app.keys(["Control", "Shift", "p"])
        search = app.wait_for(".tazlo-palette input")
        app.type(search, "execute current statement")
        option = wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('.tazlo-palette-list [role=option]')]"
            ".find(o => o.querySelector('.tazlo-palette-label').textContent === 'Execute Current Statement') || null;"),
            10, what="the palette entry")[ELEMENT]
        app.screenshot("typed-3-palette.png")
        app.pointer_click(option)
        ran("palette")

        # keys: Ctrl+Enter and F8 pressed straight after typing
        app.type_fast(probe("ctrl enter"))
        app.keys(["Control", "Enter"])
        ran("ctrl enter")
        app.type_fast(probe("f8"))
        app.keys(["F8"])
        ran("f8")
        app.screenshot("typed-3-run-entries.png")

        # Format formats the whole text typed just before the click
        app.type_fast("select a, b from t where a = 1 and b = 2 order by a")
        app.toolbar("editor.formatDocument")
        wait_until(lambda: "\n" in app.model_text(), 10, what="the formatted text")
        self.assertEqual(" ".join(app.model_text().split()).lower(), "select a, b from t where a = 1 and b = 2 order by a")

        # Convert to Report takes the whole query: the report's query runs it
        sql = probe("report")
        app.type_fast(sql)
        app.toolbar("editor.convertToReport")
        query = wait_until(lambda: app.execute(
            "const el = [...document.querySelectorAll('[data-testid=report-query-editor] .view-lines')].find(e => e.offsetParent !== null);"
            "return el ? el.textContent.replace(/\\u00a0/g, ' ') : null;"), 20, what="the report's query")
        self.assertIn(sql, query)
        app.screenshot("typed-4-convert-to-report.png")

    def test_c_explain_and_save_take_the_text_on_screen(self):
        app = self.open_window()
        # Explain from the toolbar at once: the server is asked to explain the whole statement
        for n in range(3):
            tag = f"explained {n}"
            explains = lambda: [s for s in logged(tag, extended=True) if s.lower().startswith("explain")]
            earlier = len(explains())
            app.type_fast(probe(tag))
            app.toolbar("editor.explainPlan")
            lines = wait_until(lambda: explains()[earlier:] or None, 30, what=f"the EXPLAIN of {tag}")
            self.assertTrue(all(s.endswith(probe(tag)) for s in lines), lines)
        app.screenshot("typed-5-explain-at-once.png")

        # Save: the window gets its file first, then every save right after typing writes all of the text
        folder = tempfile.mkdtemp(prefix="tazlo-e2e-typed-save-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "typed.sql")
        app.type_fast("select 1")
        app.wait_typed("select 1")
        app.keys(["Control", "s"])
        answer_save_dialog(path, "Save As")
        wait_until(lambda: os.path.exists(path), 20, what="the first save")

        def saved_text():
            with open(path, encoding="utf-8") as f:
                return f.read().rstrip("\n")
        for n, how in enumerate(["keys", "ribbon", "keys"]):
            text = probe(f"saved by {how} {n}") + " -- " + "tail " * 8
            app.type_fast(text.rstrip())
            # the save is given once the editor shows the text: what is on screen is what is written
            app.wait_typed(text.rstrip())
            if how == "keys":  # on the display's keyboard, behind the typed keys
                subprocess.run(["xdotool", "key", "ctrl+s"], check=True)
            else:
                app.ribbon("File", "file.save")
            try:
                wait_until(lambda: saved_text() == text.rstrip(), 20, what=f"the save by {how}")
            except TimeoutError:
                app.screenshot("typed-failed.png")
                raise AssertionError(f"the file holds {saved_text()!r}, the editor {app.model_text()!r}") from None
        app.screenshot("typed-6-save-at-once.png")

        # no wait at all: the save is given while the keys are still on their way; every key typed
        # before it is in the file, and the editor keeps all of them
        for n, how in enumerate(["keys", "ribbon", "keys", "ribbon", "keys"]):
            text = probe(f"at once by {how} {n}") + " -- " + "tail_" * 6
            app.type_fast(text)
            if how == "keys":
                subprocess.run(["xdotool", "key", "ctrl+s"], check=True)
            else:
                app.ribbon("File", "file.save")
            try:
                # the save ends the file with a line break, in the editor too
                wait_until(lambda: saved_text() == text and app.model_text().rstrip("\n") == text, 20,
                           what=f"the save by {how} at once")
            except TimeoutError:
                app.screenshot("typed-failed.png")
                raise AssertionError(f"the file holds {saved_text()!r}, the editor {app.model_text()!r},"
                                     f" not {text!r}") from None
        app.screenshot("typed-7-save-without-waiting.png")

        # keys typed on behind the save stay in the editor, after the ones before it
        before, after = probe("typed on") + " --", " after_the_save"
        app.type_fast(before)
        subprocess.run(["xdotool", "key", "ctrl+s"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "1", after], check=True)
        try:
            wait_until(lambda: app.model_text().rstrip("\n") == before + after and saved_text().startswith(before)
                       and (before + after).startswith(saved_text()), 20, what="the keys behind the save")
        except TimeoutError:
            app.screenshot("typed-failed.png")
            raise AssertionError(f"the file holds {saved_text()!r}, the editor {app.model_text()!r}") from None

    def test_d_fast_typing_is_painted(self):
        app = self.open_window()
        # 100 characters at 12 ms a key: the editor shows every one of them, in order, soon after the last
        text = "select id, name, kind_of from some_table where id between 10 and 20 and name like 'abc%' order by 1;"
        self.assertEqual(len(text), 100)
        for _ in range(2):
            app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
            app.keys(["Control", "a"], ["Delete"])
            subprocess.run(["xdotool", "type", "--delay", "12", text], check=True)
            try:
                wait_until(lambda: app.model_text() == text, 15, interval=0.02, what="the typed text on screen")
            except TimeoutError:
                app.screenshot("typed-failed.png")
                raise AssertionError(f"the editor shows {app.model_text()!r}") from None
        app.screenshot("typed-8-fast-typing.png")

    def test_e_fast_typing_into_fresh_windows_loses_no_key(self):
        """The first keys of a new window meet what loads on first use (the session, the names of
        the catalogue, the completion list that its dots and blanks open): none of them is lost or
        out of order, in the program's first SQL window and in the next one."""
        app = self.launch()
        text = f"select t.id, t.id * 2 as twice from {TABLE} t where t.id between 2 and 5 order by t.id;"
        self.assertEqual(len(text), 100)
        seen = set()
        for n in range(2):
            app.keys(["Control", "n"])
            window = wait_until(lambda: (w := app.active_window()) not in seen and w, 20, what="a new SQL window")
            seen.add(window)
            app.wait_for(window + " .monaco-editor textarea", 20)
            # the keys as the page receives them, printable ones only
            app.execute("window.__typedKeys = [];"
                        "if (!window.__typedKeysOn) { window.__typedKeysOn = true;"
                        " window.addEventListener('keydown', (e) => { if (e.key.length === 1) window.__typedKeys.push(e.key); }, true); }")
            app.pointer_click(app.find(window + " .monaco-editor .view-lines"))
            # at once, without waiting for the session or the catalogue
            subprocess.run(["xdotool", "type", "--delay", "12", text], check=True)
            try:
                wait_until(lambda: app.model_text() == text, 30, interval=0.05, what="the typed text")
            except TimeoutError:
                app.screenshot("typed-failed.png")
                raise AssertionError(f"window {n + 1}: the editor holds {app.model_text()!r}, the page received"
                                     f" {''.join(app.execute('return window.__typedKeys'))!r}") from None
            self.assertEqual("".join(app.execute("return window.__typedKeys")), text, f"window {n + 1}")
            app.screenshot(f"typed-9-fresh-window-{n + 1}.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
