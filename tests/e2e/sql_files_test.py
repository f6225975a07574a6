"""End-to-end: SQL files in the real executable. Unsaved text survives the
process being killed with SIGKILL and comes back after the recovery question;
a windows-1252 file with CR LF line endings keeps both when saved, with a
backup; a.sql and A.sql are two windows; Recall Statements lists a seeded
history."""
import csv
import io
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from webdriver import ELEMENT, WebDriverError, hold, wait_until
from sql_window_test import Ide, env
from fixture import psql
import native_dialog

PROFILE_ID = "e2e-sql-files"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test-output")


def program_pid(app):
    """The pid of this App's own executable: the process whose HOME is the App's home."""
    binary = os.path.realpath(app.binary)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != binary:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={app.home}".encode() in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    return None


class Files(Ide):
    def connect(self):
        self.connect_saved()

    def dialog_text(self):
        return self.execute("const d = [...document.querySelectorAll('.tazlo-overlay')].pop();"
                            "return d ? d.textContent : null;")

    def native_dialog(self, title, path):
        """Answers a GTK file dialog: types the path and presses Enter."""
        native_dialog.answer(title, path, first="ctrl+l", wait_closed=False)

    def open_file(self, path):
        """File › Open (Ctrl+O) of a path, up to its window's editor."""
        self.keys(["Control", "o"])
        self.native_dialog("Open", path)
        wait_until(lambda: self.execute(
            "return [...document.querySelectorAll('.tazlo-tab, [role=tab]')].some(t => t.textContent.includes(arguments[0]))",
            os.path.basename(path)), 30, what=f"the window of {path}")
        self.editor_input()

    def rest_pointer_on(self, element):
        """A real pointer move onto the element's centre, then nothing: the pointer rests there."""
        r = self.rect(element)
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": int(r["x"] + r["width"] / 2), "y": int(r["y"] + r["height"] / 2)}]}]})
        self.cmd("DELETE", "/actions")

    def press_and_move(self, element, dx, dy):
        """A real press on the element's centre, a move in steps by (dx, dy) and the release; answers the release point."""
        r = self.rect(element)
        x, y = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        moves = [{"type": "pointerMove", "duration": 20, "origin": "viewport", "x": x + dx * i // 6, "y": y + dy * i // 6} for i in range(1, 7)]
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y}, {"type": "pointerDown", "button": 0},
            *moves, {"type": "pointerUp", "button": 0}]}]})
        self.cmd("DELETE", "/actions")
        return x + dx, y + dy

    def settings(self, name):
        path = os.path.join(self.settings_dir, name)
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None


class SqlFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-files-")
        first = Files(folder=cls.root)
        first.start()
        try:
            wait_until(lambda: first.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15,
                       what="the command bridge")
            profile = {"id": PROFILE_ID, "name": "E2E Files", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                       "port": env("TAZLO_TEST_PG_PORT"), "database": "postgres", "username": "postgres",
                       "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True}
            ok, answer = first.invoke("save_connections", {"connections": [profile]})
            assert ok, answer
            prefs = {"schemaVersion": 2, "user": {"files.backupCopy": True, "general.startup.restoreObjects": True}, "workspaces": {}, "connections": {}}
            ok, answer = first.invoke("save_preferences", {"content": json.dumps(prefs)})
            assert ok, answer
        finally:
            first.stop(keep=True)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def fresh(self):
        """A program folder of its own with the saved profile."""
        folder = tempfile.mkdtemp(prefix="tazlo-e2e-files-")
        shutil.rmtree(folder)
        shutil.copytree(self.root, folder, symlinks=True)
        for name in ("status", "driver.log"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        self.addCleanup(lambda: os.environ.get("KEEP_E2E") or shutil.rmtree(folder, ignore_errors=True))
        return folder

    def crash_and_restart(self, app, folder):
        """SIGKILL for the program, then a new start on its folder, up to the recovery question."""
        pid = program_pid(app)
        self.assertIsNotNone(pid, "the program's process")
        os.kill(pid, signal.SIGKILL)
        self.assertEqual(app.exit_status(10), 137)
        app.stop(keep=True, session_files=True)
        again = Files(folder=folder)
        again.start()
        self.addCleanup(again.stop, True)
        wait_until(lambda: "Tazlo IDE did not close normally last time." in (again.dialog_text() or ""), 30,
                   what="the recovery question")
        return again

    def test_unsaved_text_survives_kill_9(self):
        folder = self.fresh()
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect()
        app.keys(["Control", "n"])
        text = "select 'kept after a crash' as note"
        app.replace_text(text)
        # the snapshot is written 1.5 s after the last key, whole on disk
        wait_until(lambda: text in (app.settings("recovery.json") or ""), 10, what="the snapshot with the text")
        snap = json.loads(app.settings("recovery.json"))
        self.assertEqual([w["text"] for w in snap["windows"]], [text])
        self.assertIsNotNone(app.settings("session-marker"))
        again = self.crash_and_restart(app, folder)
        self.assertIn("1 SQL Window has unsaved content that can be recovered:", again.dialog_text())
        self.assertIn("• SQL Window 1", again.dialog_text())
        again.wait_frame()
        again.screenshot("sql-files-1-recovery-question.png")
        again.answer("Recover")
        again.connect()
        again.editor_input()
        wait_until(lambda: again.model_text() == text, 15, what="the recovered text")
        again.wait_message(lambda m: m.startswith("Recovered unsaved content from the last session."),
                           "the recovery warning")
        again.wait_frame()
        again.screenshot("sql-files-2-recovered.png")
        # one question for one unclean end: the recovery question said it, and
        # without a crash entry no report offer follows it
        self.assertNotIn("report this to the maker", again.dialog_text() or "")

    def test_table_data_window_comes_back_after_kill_9(self):
        psql("drop table if exists e2e_files_td; create table e2e_files_td(id integer primary key, note text);"
             "insert into e2e_files_td values (1, 'first'), (2, 'second')")
        self.addCleanup(psql, "drop table if exists e2e_files_td")
        folder = self.fresh()
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect()
        app.keys(["Control", "n"])
        app.replace_text("select * from e2e_files_td")
        app.keys(["Control", "Enter"])
        tool = app.wait_for(".tg-toolbar button[title$='e2e_files_td in the Table Data Editor']", 30)
        app.pointer_click(tool)
        app.wait_for(".td-root[data-table='public.e2e_files_td'] tbody tr", 30)
        # the snapshot names the open table window and its connection
        wait_until(lambda: "e2e_files_td" in json.dumps((json.loads(app.settings("recovery.json") or "{}")).get("objectWindows", [])), 15,
                   what="the table window in the snapshot")
        [obj] = json.loads(app.settings("recovery.json"))["objectWindows"]
        self.assertEqual((obj["objectName"], obj["connectionId"]), ("e2e_files_td", PROFILE_ID))
        again = self.crash_and_restart(app, folder)
        again.answer("Recover")
        again.connect()
        tabs = wait_until(lambda: again.find_all("[data-window-tab^='tableData:']"), 15, what="the table window's tab")
        self.assertEqual(len(tabs), 1)
        again.pointer_click(tabs[0])
        wait_until(lambda: len(again.find_all(".td-root[data-table='public.e2e_files_td'] tbody tr")) == 2, 30, what="the table's two rows")
        again.wait_frame()
        again.screenshot("sql-files-12-table-window-back.png")

    def test_read_only_table_windows_come_back_read_only_after_kill_9(self):
        psql("drop view if exists e2e_files_ro_v; drop table if exists e2e_files_ro;"
             "create table e2e_files_ro(id integer primary key, note text); insert into e2e_files_ro values (1, 'kept');"
             "create view e2e_files_ro_v as select * from e2e_files_ro")
        self.addCleanup(psql, "drop view if exists e2e_files_ro_v; drop table if exists e2e_files_ro")
        # (relation, made read-only by the user): a view is only read; a table is locked with the window's button
        cases = [("e2e_files_ro", True), ("e2e_files_ro_v", False)]
        folder = self.fresh()
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect()

        def root(name):
            return f".td-root[data-table='public.{name}']"

        def lock_of(a, name):
            return a.find(root(name) + " button[data-part='read-only']")

        for name, lock in cases:
            app.keys(["Control", "n"])
            app.replace_text(f"select * from {name}")
            app.keys(["Control", "Enter"])
            app.pointer_click(app.wait_for(f".tg-toolbar button[title$='{name} in the Table Data Editor']", 30))
            app.wait_for(root(name) + " tbody tr", 30)
            if lock:
                app.pointer_click(lock_of(app, name))
            wait_until(lambda: app.execute("return arguments[0].getAttribute('aria-pressed')", {ELEMENT: lock_of(app, name)}) == "true",
                       10, what=f"{name} read-only")
        app.wait_frame()
        app.screenshot("sql-files-13-read-only-table-windows.png")
        # the snapshot keeps the mode the user chose; a view needs none, the catalogue says what it is
        def entries():
            snap = json.loads(app.settings("recovery.json") or "{}")
            return {o["objectName"]: o.get("readOnly", False) for o in snap.get("objectWindows", [])}
        wait_until(lambda: entries() == {"e2e_files_ro": True, "e2e_files_ro_v": False}, 15, what="both windows in the snapshot")
        again = self.crash_and_restart(app, folder)
        again.answer("Recover")
        again.connect()
        wait_until(lambda: len(again.find_all("[data-window-tab^='tableData:']")) == 2, 15, what="the two table windows' tabs")
        for name, lock in cases:
            again.pointer_click(again.find(f"[data-window-tab^='tableData:'][data-window-tab$='.{name}']"))
            cell = again.wait_for(root(name) + " tbody tr td:last-child", 30)
            wait_until(lambda: again.execute("return arguments[0].getAttribute('aria-pressed')", {ELEMENT: lock_of(again, name)}) == "true",
                       10, what=f"{name} still read-only")
            # the view's lock cannot come off; the table's can
            self.assertEqual(again.execute("return arguments[0].disabled", {ELEMENT: lock_of(again, name)}), not lock)
            add = [b for b in again.find_all(root(name) + " .td-toolbar button") if again.text(b).strip() == "Add row"][0]
            self.assertTrue(again.execute("return arguments[0].disabled", {ELEMENT: add}), f"Add row of {name}")
            # a double-click opens no cell editor
            again.double_click(cell)
            again.wait_frame()
            self.assertFalse(again.exists(root(name) + " tbody input"), f"a cell editor in {name}")
            again.screenshot(f"sql-files-14-{name}-back-read-only.png")
            if lock:
                # the user's lock comes off again: the rows can be changed
                again.pointer_click(lock_of(again, name))
                wait_until(lambda: not again.execute("return arguments[0].disabled", {ELEMENT: add}), 10, what=f"Add row of {name} enabled")

    def test_ten_recovered_windows_are_counted_and_keep_unique_names(self):
        folder = self.fresh()
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect()
        texts = [f"select {n} as window_{n}" for n in range(1, 11)]
        for text in texts:
            app.keys(["Control", "n"])
            app.replace_text(text)
        wait_until(lambda: all(t in (app.settings("recovery.json") or "") for t in texts), 20, what="the snapshot of ten windows")
        again = self.crash_and_restart(app, folder)
        question = again.dialog_text()
        self.assertIn("10 SQL Windows have unsaved content that can be recovered:", question)
        listed = [line for line in question.split("\n") if line.startswith("• ")]
        self.assertEqual(len(listed), 8, question)
        self.assertIn("and 2 more", question)
        again.wait_frame()
        again.screenshot("sql-files-ten-windows-recovery-question.png")
        again.answer("Recover")
        again.connect()
        again.editor_input()
        again.keys(["Control", "n"])
        shown = lambda: again.execute("return [...document.querySelectorAll('.tazlo-window-tab-title')]"  # noqa: E731
                                      ".map(e => e.textContent.trim()).filter(t => t.startsWith('SQL Window'))")
        wait_until(lambda: len(shown()) >= 11, 20, what="the ten recovered windows and a new one")
        names = shown()
        self.assertGreaterEqual(len(names), 11, names)
        self.assertEqual(len(names), len(set(names)), names)
        again.screenshot("sql-files-ten-windows-recovered-unique-names.png")

    def test_sigterm_ends_like_a_close(self):
        """SIGTERM runs the exit routine: nothing unsaved, the next start asks
        nothing; unsaved text is kept and offered back once."""
        folder = self.fresh()
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop, True)
        app.wait_ready()
        wait_until(lambda: app.settings("session-marker") is not None, 20, what="the session marker")
        os.kill(program_pid(app), signal.SIGTERM)
        self.assertEqual(app.exit_status(15), 128 + signal.SIGTERM)
        self.assertIsNone(app.settings("session-marker"), "a run with nothing unsaved ended as a normal one")
        app.stop(keep=True, session_files=True)

        again = Files(folder=folder)
        again.start()
        self.addCleanup(again.stop, True)
        again.connect()
        again.keys(["Control", "n"])
        text = "select 'kept after SIGTERM' as note"
        again.replace_text(text)
        os.kill(program_pid(again), signal.SIGTERM)
        self.assertEqual(again.exit_status(15), 128 + signal.SIGTERM)
        snap = json.loads(again.settings("recovery.json"))
        self.assertEqual([w["text"] for w in snap["windows"]], [text], "the unsaved text went into the recovery data")
        self.assertIsNotNone(again.settings("session-marker"), "unsaved text is offered back at the next start")
        again.stop(keep=True, session_files=True)

        third = Files(folder=folder)
        third.start()
        self.addCleanup(third.stop, True)
        wait_until(lambda: "1 SQL Window has unsaved content that can be recovered:" in (third.dialog_text() or ""), 30,
                   what="the recovery question")
        third.wait_frame()
        third.screenshot("sql-files-2b-recovery-after-sigterm.png")

    def status(self_app):
        return self_app.execute("const s = document.querySelector('[data-testid=status-text]'); return s ? s.textContent : null;")

    def open_file(self, app, path):
        app.keys(["Control", "o"])
        app.native_dialog("Open", path)
        wait_until(lambda: app.status() == f"Opened {path}", 15, what=f"{path} opened")

    def test_files_keep_their_encoding_and_case(self):
        folder = self.fresh()
        work = os.path.join(folder, "work")
        os.makedirs(work)
        q = os.path.join(work, "q.sql")
        with open(q, "wb") as f:
            f.write("select 'café' as word\r\nfrom pg_class\r\n".encode("cp1252"))
        for name, text in (("a.sql", "select 'lower'\n"), ("A.sql", "select 'upper'\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop)
        app.connect()

        # windows-1252 with CR LF: edited and saved, it stays so, with a backup of the old bytes
        self.open_file(app, q)
        wait_until(lambda: app.model_text() == "select 'café' as word\nfrom pg_class\n", 15, what="the decoded text")
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["Control", "End"])
        app.type(app.editor_input(), "where true")
        wait_until(lambda: app.model_text().endswith("where true"), 10, what="the edit")
        app.keys(["Control", "s"])
        wait_until(lambda: app.status() == f"Saved {q}", 15, what="the save")
        with open(q, "rb") as f:
            raw = f.read()
        self.assertEqual(raw, "select 'café' as word\r\nfrom pg_class\r\nwhere true\r\n".encode("cp1252"))
        with open(q + ".bak", "rb") as f:
            self.assertEqual(f.read(), "select 'café' as word\r\nfrom pg_class\r\n".encode("cp1252"))

        # a.sql and A.sql are two files, so two windows; opening a.sql again only activates it
        self.open_file(app, os.path.join(work, "a.sql"))
        self.open_file(app, os.path.join(work, "A.sql"))
        titles = lambda: app.execute("return [...document.querySelectorAll('[data-window-tab]')].map(t => t.textContent)")
        wait_until(lambda: app.model_text() == "select 'upper'\n", 10, what="A.sql's text")
        tabs = titles()
        self.assertEqual(sum("a.sql" in t for t in tabs), 1, tabs)
        self.assertEqual(sum("A.sql" in t for t in tabs), 1, tabs)
        app.wait_frame()
        app.screenshot("sql-files-3-two-cases.png")

    def with_history(self, entries):
        """The program on a folder of its own whose SQL history holds `entries`, connected, in a new SQL window."""
        folder = self.fresh()
        config = os.path.join(folder, "home", ".local", "share", "com.halvane.tazlocommunity", "tazlo", "config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "sql-history.json"), "w") as f:
            json.dump({"version": 1, "entries": entries}, f)
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop)
        app.connect()
        app.keys(["Control", "n"])
        app.editor_input()
        return app

    def test_recall_statements_on_a_seeded_history(self):
        now = int(time.time() * 1000)
        seeded = [{"id": f"s{i}", "sql": sql, "at": now - (30 - i) * 60000, "firstAt": now - (30 - i) * 60000, "count": 1,
                   "statementType": kind, "connectionId": PROFILE_ID, "connectionName": "E2E Files",
                   "database": "x", "schema": "public", "windowTitle": "SQL Window 1", "mode": "statement",
                   "durationMs": 12 + i, "status": status, **({"pinned": True} if i == 2 else {})}
                  for i, (sql, kind, status) in enumerate([
                      ("select count(*) from pg_class", "SELECT", "success"),
                      ("update accounts set balance = 0", "UPDATE", "failed"),
                      ("select relname from pg_class where relkind = 'r'", "SELECT", "success"),
                      ("create table notes (id int)", "DDL", "success"),
                  ])]
        app = self.with_history(seeded)
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session")
        # a run is recorded; a role's password never is
        app.replace_text("select 42 as recorded")
        app.keys(["Control", "Enter"])
        wait_until(lambda: "1 statement completed" in (app.status() or ""), 20, what="the run")
        app.replace_text("alter role tazlo_e2e_no_such_role password 'never-kept'")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.part("state") in ("Completed", "Failed"), 20, what="the second run")
        wait_until(lambda: "select 42 as recorded" in (app.settings("sql-history.json") or ""), 10, what="the stored run")
        hold(1, "the run not stored")
        self.assertNotIn("never-kept", app.settings("sql-history.json"))
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["Control", "a"])
        app.keys(["Backspace"])
        wait_until(lambda: app.model_text() == "", 10, what="an empty editor")

        app.keys(["Control", "Shift", "r"])
        app.wait_for(".tazlo-recall-row")
        wait_until(lambda: app.text(app.find(".tazlo-recall-count")) == "5 of 5 statements", 10, what="the count")
        rows = app.execute("return [...document.querySelectorAll('.tazlo-recall-row .tazlo-recall-sql')].map(e => e.textContent)")
        self.assertEqual(rows[0], "select 42 as recorded")
        app.click(app.find(".tazlo-recall-search"))
        app.type(app.find(".tazlo-recall-search"), "pg_class")
        wait_until(lambda: app.text(app.find(".tazlo-recall-count")) == "2 of 5 statements", 10, what="the search")
        # the matches are marked in the list and the preview
        marks = app.execute("return [...document.querySelectorAll('.tazlo-recall-row mark, .tazlo-recall-preview mark')].map(m => m.textContent)")
        self.assertEqual(marks, ["pg_class"] * 3)
        app.wait_frame()
        app.screenshot("sql-files-4-recall-statements.png")
        # the second listed row (the older query) goes into the window
        second = app.find_all(".tazlo-recall-row")[1]
        app.pointer_click(second)
        app.pointer_click(app.find("[data-recall='insert']"))
        wait_until(lambda: app.model_text() == "select count(*) from pg_class", 10, what="the recalled text")
        self.assertEqual(app.status(), "Statement recalled (not executed)")

    def test_recall_details_names_format_and_range(self):
        # a day well inside the history's age limit, at noon
        d = time.localtime(time.time() - 30 * 86400)
        march = int(time.mktime((d.tm_year, d.tm_mon, d.tm_mday, 12, 0, 0, 0, 0, -1)) * 1000)
        day = time.strftime("%Y-%m-%d", d)
        entry = lambda i, sql, at, **more: {"id": f"r{i}", "sql": sql, "at": at, "firstAt": at, "count": 1, "statementType": "SELECT",
                                            "connectionId": PROFILE_ID, "connectionName": "E2E Files", "database": "127.0.0.1:5432/postgres",
                                            "schema": "public", "windowTitle": "SQL Window 3", "mode": "statement", "durationMs": 5,
                                            "status": "success", **more}
        seeded = [entry(1, "select 1 as earlier", march - 20 * 86_400_000),
                  entry(2, "update accounts set balance = 0 where id = :id", march, mode="script", status="failed",
                        error="relation \"accounts\" does not exist", binds={"id": "7"}, statementType="UPDATE"),
                  entry(3, "select 3 as later", march + 20 * 86_400_000)]
        app = self.with_history(seeded)
        app.keys(["Control", "Shift", "r"])
        wait_until(lambda: app.text(app.find(".tazlo-recall-count")) == "3 of 3 statements", 15, what="the count")

        # a custom range of one day keeps only that day's statement
        app.click(app.find(".tazlo-recall-filters select[aria-label=Date] option[value=custom]"))
        app.pointer_click(app.wait_for("[data-range=from]"))
        app.type(app.find("[data-range=from]"), day)
        app.pointer_click(app.find("[data-range=to]"))
        app.type(app.find("[data-range=to]"), day)
        wait_until(lambda: app.text(app.find(".tazlo-recall-count")) == "1 of 3 statements", 10, what="the range")
        app.pointer_click(app.find(".tazlo-recall-row"))
        # details: run mode, database, window, the error and the binds
        app.pointer_click(wait_until(lambda: [b for b in app.find_all(".tazlo-recall-tools button") if app.text(b) == "Show Details"], 10,
                                     what="Show Details")[0])
        details = app.wait_text("[data-part=details]")
        for part in ("Database: 127.0.0.1:5432/postgres", "Window: SQL Window 3", "Run mode: Script", 'relation "accounts" does not exist', "Binds: :id = 7"):
            self.assertIn(part, details)
        # Format formats the preview only
        app.pointer_click([b for b in app.find_all(".tazlo-recall-tools button") if app.text(b) == "Format"][0])
        preview = app.wait_for(".tazlo-recall-preview[data-formatted]", 10)
        self.assertNotEqual(app.text(preview), "update accounts set balance = 0 where id = :id")
        self.assertIn("accounts", app.text(preview))
        app.wait_frame()
        app.screenshot("sql-files-13-recall-details-format.png")
        # Name / Description…: the statement becomes a named favourite, stored
        app.pointer_click([b for b in app.find_all(".tazlo-recall-tools button") if app.text(b) == "Name / Description…"][0])
        app.type(app.wait_for(".tazlo-dialog input[placeholder='Short name (optional)']", 10), "zero balances")
        app.keys(["Enter"])
        app.type(app.wait_for(".tazlo-dialog input[placeholder='What the statement is for (optional)']", 10), "resets every account")
        app.keys(["Enter"])
        wait_until(lambda: app.text(app.find(".tazlo-recall-row .tazlo-recall-sql")).startswith("★ zero balances"), 10, what="the named favourite")
        def stored():
            doc = json.loads(app.settings("sql-history.json") or "{}")
            e = next((x for x in doc.get("entries", []) if x["id"] == "r2"), {})
            return e if e.get("name") == "zero balances" else None
        e = wait_until(stored, 10, what="the stored name")
        self.assertEqual((e["description"], e["pinned"]), ("resets every account", True))
        app.wait_frame()
        app.screenshot("sql-files-14-recall-named.png")
        # a right-click on the header chooses the columns: Window on, Status off
        heads = lambda: [app.text(b).strip(" ▾▴") for b in app.find_all(".tazlo-recall-head .tazlo-recall-col")]
        self.assertEqual(heads(), ["Date / Time", "Type", "Connection", "Schema", "Status", "Duration", "Rows", "SQL"])
        app.pointer_click(app.find(".tazlo-recall-head [data-sort=type]"), button=2)
        app.pointer_click(app.wait_for(".tazlo-recall-colmenu [data-column=window] input", 10))
        app.pointer_click(app.find(".tazlo-recall-colmenu [data-column=status] input"))
        wait_until(lambda: heads() == ["Date / Time", "Type", "Connection", "Schema", "Duration", "Rows", "Window", "SQL"], 10,
                   what="the chosen columns")
        self.assertEqual(app.execute("return document.querySelector('.tazlo-recall-row span:nth-child(7)').textContent"), "SQL Window 3")
        app.screenshot("sql-files-15-recall-columns.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-recall-colmenu"), 10, what="the column menu to close")
        prefs = wait_until(lambda: (lambda p: p if p.get("user", {}).get("sql.history.columns") else None)(
            json.loads(app.settings("preferences.json") or "{}")), 10, what="the stored columns")
        self.assertEqual(prefs["user"]["sql.history.columns"], ["at", "type", "connection", "schema", "duration", "rows", "windowTitle", "sql"])

    def test_recall_preview_below_tooltip_and_export_menu(self):
        now = int(time.time() * 1000)
        wide = "select\n" + ",\n".join(f"  col_{i}" for i in range(1, 21)) + "\nfrom wide_table"
        seeded = [{"id": f"x{i}", "sql": sql, "at": now - (30 - i) * 60000, "firstAt": now - (30 - i) * 60000, "count": 1,
                   "statementType": "SELECT", "connectionId": PROFILE_ID, "connectionName": "E2E Files", "database": "x",
                   "schema": "public", "windowTitle": "SQL Window 1", "mode": "statement", "durationMs": 7, "status": "success"}
                  for i, sql in enumerate(["select count(*) from pg_class", wide, "select relname from pg_class",
                                           "select now()", "select 'latest' as newest"])]
        app = self.with_history(seeded)
        # Preferences › Tools › Recall Statements: the preview at the bottom
        app.pointer_click(app.find("[data-stage=app]"), 5, 5)
        app.keys(["Control", ","])
        app.wait_for(".tazlo-prefs-overlay [role=dialog]", 10)
        if not app.exists("[data-tree-page='tools.recall']"):
            app.execute("document.querySelector(\"[data-tree-category='tools']\").scrollIntoView({block: 'center'})")
            app.pointer_click(app.find("[data-tree-category='tools']"))
        app.execute("document.querySelector(\"[data-tree-page='tools.recall']\").scrollIntoView({block: 'center'})")
        app.pointer_click(app.wait_for("[data-tree-page='tools.recall']", 10))
        wait_until(lambda: app.execute("const p = document.querySelector('.tazlo-preferences-page'); return p && p.dataset.page") == "tools.recall",
                   10, what="the Recall Statements page")
        field = app.wait_for("select[data-field='sql.history.previewPosition']", 10)
        self.assertEqual([app.text(o) for o in app.find_all("select[data-field='sql.history.previewPosition'] option")], ["Right", "Bottom"])
        self.assertEqual(app.execute("return arguments[0].value", {ELEMENT: field}), "right")
        # the field's label takes the focus without opening the native list; the keys then choose
        label = "label[for='" + app.execute("return arguments[0].id", {ELEMENT: field}) + "']"
        app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", label)
        app.wait_steady("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x, r.y];", label,
                        what="the page to come to rest")
        app.pointer_click(app.find(label))
        wait_until(lambda: app.execute("return document.activeElement === arguments[0]", {ELEMENT: field}), 10, what="the field's focus")
        app.keys(["End"])
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: field}) == "bottom", 10, what="Bottom chosen")
        app.pointer_click(app.find("[data-action=ok]"))
        wait_until(lambda: not app.exists(".tazlo-prefs-overlay"), 10, what="the Preferences dialog to close")
        wait_until(lambda: json.loads(app.settings("preferences.json") or "{}").get("user", {}).get("sql.history.previewPosition") == "bottom",
                   10, what="the stored preview position")

        app.keys(["Control", "Shift", "r"])
        app.wait_for(".tazlo-recall-row")
        self.assertTrue(app.exists(".tazlo-recall-main[data-preview=bottom]"))
        box = lambda css: app.rect(app.find(css))
        self.assertGreaterEqual(box(".tazlo-recall-side")["y"], box(".tazlo-recall-table")["y"] + box(".tazlo-recall-table")["height"])
        bar = app.find(".tazlo-recall-splitter")
        share = lambda: int(app.execute("return arguments[0].getAttribute('aria-valuenow')", {ELEMENT: bar}))
        self.assertEqual(share(), 45)
        # dragged up by 90 pixels: the preview takes what the pointer leaves below it
        main = box(".tazlo-recall-main")
        before = box(".tazlo-recall-side")["height"]
        _, y = app.press_and_move(bar, 0, -90)
        wanted = round(min(80, max(15, (main["y"] + main["height"] - y) / main["height"] * 100)))
        wait_until(lambda: abs(share() - wanted) <= 1, 10, what=f"the preview at {wanted} %")
        self.assertGreater(box(".tazlo-recall-side")["height"], before + 60)
        # the arrow keys move it too; the size lasts when the dialog opens again
        app.keys(["ArrowUp"])
        wait_until(lambda: share() > wanted + 1, 10, what="the preview grown by a key")
        kept = share()
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-recall"), 10, what="the dialog to close")
        app.keys(["Control", "Shift", "r"])
        app.wait_for(".tazlo-recall-row")
        self.assertEqual(int(app.execute("return document.querySelector('.tazlo-recall-splitter').getAttribute('aria-valuenow')")), kept)

        # resting on a row shows its first 15 lines and what was cut
        row = app.execute("const r = [...document.querySelectorAll('.tazlo-recall-row')].find(r => r.textContent.includes('col_20'));"
                          "r.scrollIntoView({block: 'nearest'}); return r;")[ELEMENT]
        self.assertIsNone(app.execute("return arguments[0].getAttribute('title')", {ELEMENT: row}))
        app.wait_frame()  # the list's scroll is done: a scroll hides the tooltip
        app.rest_pointer_on(row)
        lines = wide.split("\n")
        tip = "\n".join(lines[:15]) + f"\n… {len(lines) - 15} more lines ({len(wide)} characters)"
        wait_until(lambda: app.execute("const t = document.querySelector('[role=tooltip]'); return t && t.textContent") == tip,
                   10, what="the statement's tooltip")
        app.wait_frame()
        app.screenshot("sql-files-16-recall-bottom-tooltip.png")
        app.rest_pointer_on(app.find(".tazlo-recall-count"))
        wait_until(lambda: not app.exists("[role=tooltip]"), 10, what="the tooltip to go")

        # one Export menu; CSV of the listed statements
        exports = [b for b in app.find_all(".tazlo-recall-tools button") if "CSV" in app.text(b) or "SQL script" in app.text(b)]
        self.assertEqual(exports, [])
        menu_button = app.find(".tazlo-recall-tools [aria-haspopup=menu]")
        self.assertEqual(app.execute("return arguments[0].textContent", {ELEMENT: menu_button}), "Export")
        app.pointer_click(menu_button)
        items = lambda: [app.text(i) for i in app.find_all("[role=menu][aria-label=Export] [role=menuitem]")]
        wait_until(lambda: items() == ["CSV (5 listed)…", "SQL script (5 listed)…"], 10, what="the Export menu")
        app.wait_frame()
        app.screenshot("sql-files-17-recall-export-menu.png")
        target = os.path.join(app.home, "recall.csv")
        app.pointer_click(app.find("[role=menuitem][data-export=csv]"))
        native_dialog.answer("Export recall history", target)
        wait_until(lambda: app.status() == f"5 statements exported to {target}", 20, what="the CSV export")
        with open(target, "rb") as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        table = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))
        self.assertEqual(table[0][0], "Executed")
        self.assertEqual([r[-1].replace("\r\n", "\n") for r in table[1:]], [e["sql"] for e in seeded])

        # two rows chosen (by search and Ctrl+A, kept when the search is cleared): the script of those two
        search = app.find(".tazlo-recall-search")
        app.pointer_click(search)
        app.type(search, "pg_class")
        wait_until(lambda: app.text(app.find(".tazlo-recall-count")) == "2 of 5 statements", 10, what="the search")
        app.pointer_click(app.find(".tazlo-recall-row"))
        app.keys(["Control", "a"])
        wait_until(lambda: len(app.find_all(".tazlo-recall-row[aria-selected=true]")) == 2, 10, what="both rows chosen")
        app.pointer_click(search)
        app.keys(["Control", "a"], ["Backspace"])
        wait_until(lambda: app.text(app.find(".tazlo-recall-count")) == "5 of 5 statements", 10, what="the whole list")
        app.pointer_click(app.find(".tazlo-recall-tools [aria-haspopup=menu]"))
        wait_until(lambda: items() == ["CSV (2 selected)…", "SQL script (2 selected)…"], 10, what="the menu of the chosen rows")
        # the keys: Down to the script, Enter presses it (and recalls nothing)
        app.keys(["ArrowDown"], ["Enter"])
        script = os.path.join(app.home, "recall.sql")
        native_dialog.answer("Export recall history", script)
        wait_until(lambda: app.status() == f"2 statements exported to {script}", 20, what="the script export")
        self.assertTrue(app.exists(".tazlo-recall"))
        self.assertEqual(app.model_text(), "")
        with open(script, "rb") as f:
            raw = f.read()
        self.assertFalse(raw.startswith(b"\xef\xbb\xbf"))
        text = raw.decode("utf-8")
        self.assertNotIn("\n", text.replace("\r\n", ""))
        blocks = text.split("\r\n\r\n")
        self.assertEqual([b.split("\r\n")[1] for b in blocks], ["select count(*) from pg_class;", "select relname from pg_class;"])
        self.assertTrue(all(b.startswith("-- ") and " · E2E Files · public · success" in b.split("\r\n")[0] for b in blocks), blocks)

    def test_files_and_templates_panels(self):
        folder = self.fresh()
        work = os.path.join(folder, "work")
        templates = os.path.join(folder, "templates")
        os.makedirs(os.path.join(work, "reports"))
        os.makedirs(templates)
        with open(os.path.join(work, "reports", "q.sql"), "w") as f:
            f.write("select 1\n")
        config = os.path.join(folder, "home", ".local", "share", "com.halvane.tazlocommunity", "tazlo", "config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "preferences.json"), "w") as f:
            json.dump({"schemaVersion": 2, "user": {"files.directory.sql": work, "files.directory.templates": templates},
                       "workspaces": {}, "connections": {}}, f)
        app = Files(folder=folder)
        app.start()
        self.addCleanup(app.stop)
        app.connect()
        app.run_command("view.files")
        tree = "[data-tree='files']"
        reports = os.path.join(work, "reports")
        app.pointer_click(app.wait_for(f"{tree} [data-path='{reports}'] .tazlo-tree-twisty"))
        q = app.wait_for(f"{tree} [data-path='{reports}/q.sql']")
        app.double_click(q)
        wait_until(lambda: app.status() == f"Opened {reports}/q.sql", 15, what="q.sql opened from the panel")
        # the folder renamed in the panel: the open window saves to the new path
        app.pointer_click(app.find(f"{tree} [data-path='{reports}']"))
        app.keys(["F2"])
        field = app.wait_for(".tazlo-overlay input")
        app.clear(field)
        app.type(field, "monthly")
        app.keys(["Enter"])
        moved = os.path.join(work, "monthly")
        app.wait_for(f"{tree} [data-path='{moved}']")
        self.assertTrue(os.path.exists(os.path.join(moved, "q.sql")))
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["Control", "End"])
        app.type(app.editor_input(), "-- saved at the new path")
        app.keys(["Control", "s"])
        wait_until(lambda: app.status() == f"Saved {moved}/q.sql", 15, what="the save at the new path")
        with open(os.path.join(moved, "q.sql")) as f:
            self.assertEqual(f.read(), "select 1\n-- saved at the new path\n")
        self.assertFalse(os.path.exists(reports))
        app.wait_frame()
        app.screenshot("sql-files-5-files-panel.png")

        # a name that is not UTF-8 is shown, marked, and nothing acts on it by its shown
        # path, which here is the name of another file beside it
        odd = os.path.join(os.fsencode(work), b"bad\xffname.sql")
        with open(odd, "wb") as f:
            f.write(b"latin\n")
        other = os.path.join(work, "bad\ufffdname.sql")
        with open(other, "w") as f:
            f.write("the other file\n")
        app.pointer_click(app.find(f"{tree} [data-path='{work}']"), button=2)
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip() == "Refresh"], 10, what="Refresh")
        app.pointer_click(items[-1])
        marked = f"{tree} .tazlo-tree-unopenable"
        row = wait_until(lambda: app.find_all(marked) or None, 15, what="the refreshed listing")[0]
        self.assertEqual(app.execute("return document.querySelector(arguments[0]).title", marked),
                         "This name is not valid UTF-8 text: rename it in the file manager to open it here.")
        app.pointer_click(row)
        app.keys(["F2"], ["Delete"])
        app.double_click(row)
        wait_until(lambda: app.execute("return [...document.querySelectorAll('.tazlo-notice, [data-notice]')]"
                                       ".some(e => e.textContent.includes('its name is not valid UTF-8 text'))"),
                   10, what="the refusal")
        self.assertFalse(app.exists(".tazlo-overlay input"))
        with open(odd, "rb") as f:
            self.assertEqual(f.read(), b"latin\n")
        with open(other) as f:
            self.assertEqual(f.read(), "the other file\n")
        app.wait_frame()
        app.screenshot("sql-files-5b-name-not-utf8.png")

        # sample templates added twice are written once
        app.run_command("view.templates")
        app.pointer_click(app.wait_for("[data-action='add-samples']"))
        wait_until(lambda: app.status() == "4 sample templates added", 10, what="the samples")
        app.pointer_click(app.find("[data-action='add-samples']"))
        wait_until(lambda: app.status() == "The sample templates are there already", 10, what="the second try")
        self.assertEqual(sorted(os.listdir(templates)),
                         ["Create table.sql", "DO block.sql", "Insert statement.sql", "Select statement.sql"])
        with open(os.path.join(templates, "Select statement.sql"), "rb") as f:
            self.assertEqual(f.read(), b"SELECT *\r\nFROM table_name\r\nWHERE 1 = 1;\r\n")
        app.wait_for("[data-tree='templates'] [data-path$='Select statement.sql']")
        app.wait_frame()
        app.screenshot("sql-files-6-templates-panel.png")

    def git_entry(self, app, caption):
        """Tools tab of the ribbon, the Version Control group, then one of its entries."""
        for item in app.find_all(".tazlo-menubar-item"):
            if app.text(item).strip() == "Tools":
                app.pointer_click(item)
                break
        app.pointer_click(app.wait_for("[data-entry='tools.git'] button"))

        def entry():
            for e in app.find_all("[role=menuitem], .tazlo-ribbon-menu button, .tazlo-context-menu [role=menuitem]"):
                if app.text(e).strip().startswith(caption):
                    return e
            return None
        app.pointer_click(wait_until(entry, 10, what=f"the entry {caption}"))

    def test_git_letter_commit_push_and_compare(self):
        folder = self.fresh()
        base = os.path.join(folder, "git")
        os.makedirs(base)
        ident = {"GIT_AUTHOR_NAME": "E2E", "GIT_AUTHOR_EMAIL": "e2e@example.invalid",
                 "GIT_COMMITTER_NAME": "E2E", "GIT_COMMITTER_EMAIL": "e2e@example.invalid"}
        genv = dict(os.environ, HOME=base, **ident)

        def git(*args, cwd=None):
            return subprocess.run(["git", *args], cwd=cwd, env=genv, check=True, capture_output=True, text=True).stdout
        upstream = os.path.join(base, "upstream.git")
        repo = os.path.join(base, "repo")
        git("init", "-q", "--bare", "-b", "main", upstream)
        git("clone", "-q", upstream, repo)
        git("checkout", "-q", "-b", "main", cwd=repo)
        for name in ("q.sql", "other.sql"):
            with open(os.path.join(repo, name), "w") as f:
                f.write(f"select '{name} committed'\n")
        git("add", ".", cwd=repo)
        git("commit", "-q", "-m", "first", cwd=repo)
        git("push", "-q", "-u", "origin", "main", cwd=repo)
        for name in ("q.sql", "other.sql"):
            with open(os.path.join(repo, name), "w") as f:
                f.write(f"select '{name} changed'\n")
        app = Files(folder=folder, env=ident)
        app.start()
        self.addCleanup(app.stop)
        app.connect()
        q = os.path.join(repo, "q.sql")
        self.open_file(app, q)
        letter = app.wait_for("[data-window-tab] .tazlo-git-letter")
        wait_until(lambda: app.text(letter) == "M", 10, what="the M letter")

        # Compare with HEAD: the committed text beside the window's
        self.git_entry(app, "Compare with HEAD")
        app.wait_for(".tazlo-diff-window")
        wait_until(lambda: app.text(app.find(".tazlo-diff-left")) == "q.sql at HEAD", 10, what="the comparison")
        self.assertEqual(app.text(app.find(".tazlo-diff-right")), "q.sql (this window)")
        app.wait_frame()
        app.screenshot("sql-files-7-compare-with-head.png")

        # the commit dialog commits one of the two changed files, then pushes
        tabs = app.execute("return [...document.querySelectorAll('[data-window-tab]')].map(t => [t.dataset.windowTab, t.textContent])")
        wid = next(w for w, t in tabs if t.startswith("q.sql"))
        app.pointer_click(app.find(f"[data-window-tab='{wid}'] .tazlo-window-tab-title"))
        self.git_entry(app, "Commit…")
        app.wait_for(".tazlo-commit-file")
        wait_until(lambda: len(app.find_all(".tazlo-commit-file")) == 2, 10, what="two changed files")
        rows = app.find_all(".tazlo-commit-file")
        at = [app.text(r).endswith("other.sql") for r in rows].index(True)
        app.pointer_click(app.find_all(".tazlo-commit-file input")[at])
        app.pointer_click(app.find(".tazlo-commit-message"))
        app.type(app.find(".tazlo-commit-message"), "Change q")
        commit = app.find("[data-action='commit']")
        wait_until(lambda: app.text(commit) == "Commit 1", 5, what="one file selected")
        app.wait_frame()
        app.screenshot("sql-files-8-commit-dialog.png")
        app.pointer_click(commit)
        wait_until(lambda: len(app.find_all(".tazlo-commit-file")) == 1, 15, what="the commit")
        self.assertEqual(git("log", "-1", "--format=%s", "--name-only", cwd=repo).split(), ["Change", "q", "q.sql"])
        push = app.find("[data-action='push']")
        wait_until(lambda: app.text(push) == "Push (1)", 10, what="one commit to push")
        app.pointer_click(push)
        wait_until(lambda: git("rev-parse", "main", cwd=upstream) == git("rev-parse", "HEAD", cwd=repo), 20,
                   what="the push reaching the upstream")


if __name__ == "__main__":
    unittest.main(verbosity=2)
