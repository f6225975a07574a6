"""End-to-end: a new user's SQL window on the real executable against the
fixture cluster. Ctrl+N opens it, typed SQL runs with the keymap's keys and
shows its rows; the window's worksheet session commits, rolls back, marks an
error's position and is shared by a second window; nothing loads from
outside the application."""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from fixture import ProfileCase, env, psql, save_profile
from webdriver import ELEMENT, App, WebDriverError, wait_until

TABLE = "tazlo_e2e_sqlwin"
DDL_TABLE = "tazlo_e2e_sqlwin_ddl"
PROFILE_ID = "e2e-sql-window"
HELD_PROFILE_ID = "e2e-sql-window-held"
# The first packet of a cancel request: its length and code.
CANCEL_REQUEST = (16, 80877102)


class CancelHold:
    """A TCP relay to the fixture cluster that holds each cancel request until
    released, as a frozen server or a slow network does: the request reaches
    the server late, after its statement ended."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.released = threading.Event()
        self.held = 0
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        head = b""
        while len(head) < 8:
            got = client.recv(8 - len(head))
            if not got:
                client.close()
                return
            head += got
        if struct.unpack("!ii", head) == CANCEL_REQUEST:
            with self.lock:
                self.held += 1
            self.released.wait(120)
        up = socket.create_connection((env("TAZLO_TEST_PG_HOST"), int(env("TAZLO_TEST_PG_PORT"))))
        up.sendall(head)

        def pump(a, b):
            try:
                while data := a.recv(65536):
                    b.sendall(data)
            except OSError:
                pass
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
        threading.Thread(target=pump, args=(up, client), daemon=True).start()
        pump(client, up)

    def close(self):
        self.released.set()
        self.server.close()


class Ide(App):
    def run_command(self, command_id):
        self.execute("window.__tazloShell.runCommand(arguments[0]);", command_id)

    def active_window(self):
        """The shown SQL window's root selector."""
        wid = wait_until(lambda: self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "return w ? w.dataset.windowId : null;"), 15, what="a visible SQL window")
        return f".tazlo-sql-window[data-window-id='{wid}']"

    def editor_input(self):
        return self.wait_for(self.active_window() + " .monaco-editor textarea", 20)

    def replace_text(self, text):
        """Selects the whole text with the keyboard and types the new one."""
        area = self.editor_input()
        self.click_into_editor()
        self.keys(["Control", "a"])
        # line by line: Enter is a key press of its own
        for n, line in enumerate(text.split("\n")):
            if n:
                # an open suggestion list would take the Enter for its entry
                self.close_suggestions()
                self.keys(["Enter"])
            self.type(area, line)
        try:
            wait_until(lambda: self.model_text() == text, 10, what=f"the text {text!r} in the editor")
        except TimeoutError:
            raise TimeoutError(f"the editor holds {self.model_text()!r}, not {text!r}") from None
        return text

    def click_into_editor(self):
        def clicked():
            # an editor shown again (after a compare view) takes a frame to be laid out
            try:
                self.click(self.find(self.active_window() + " .monaco-editor .view-lines"))
                return True
            except WebDriverError:
                return False
        wait_until(clicked, 5, what="a click into the editor")

    def close_suggestions(self):
        """Closes the editor's suggestion list when it is open (Escape), as a
        person does before a key the list would take."""
        shown = f"{self.active_window()} .monaco-editor .suggest-widget.visible"
        if self.find_all(shown):
            self.keys(["Escape"])
            wait_until(lambda: not self.find_all(shown), 5, what="the suggestions to close")

    def model_text(self):
        return self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "const lines = w ? [...w.querySelectorAll('.monaco-editor .view-line')] : [];"
            "lines.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
            "return lines.map(l => l.textContent.replace(/\\u00a0/g, ' ')).join('\\n');")

    def part(self, name):
        return self.text(self.find(self.active_window() + f" .tazlo-sql-status [data-part='{name}']"))

    def rows(self):
        # The grid draws frozen, scrolling and right-frozen columns as separate
        # regions: a row is the cells of one height in each, left to right.
        return self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "const pane = w && w.querySelector('.tg-root .tg-pane');"
            "if (!pane) return null;"
            "const body = pane.querySelector('.tg-body');"
            "const regions = [body.querySelector('.tg-frozen:not(.tg-frozen-right)'), body.querySelector('.tg-clip:not(.tg-frozen)'),"
            " body.querySelector('.tg-frozen-right')].filter(Boolean);"
            "const byTop = new Map();"
            "for (const region of regions) for (const r of region.querySelectorAll('.tg-row')) {"
            " const top = parseFloat(r.style.top); if (top < 0) continue;"
            " const cells = [...r.querySelectorAll('.tg-cell')].sort((a, b) => parseFloat(a.style.left) - parseFloat(b.style.left));"
            " byTop.set(top, (byTop.get(top) || []).concat(cells.map(c => c.textContent))); }"
            "return [...byTop.entries()].sort((a, b) => a[0] - b[0]).map(e => e[1]);")

    def messages(self):
        return self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "return w ? [...w.querySelectorAll('.tazlo-msg-text')].map(e => e.textContent) : [];")

    def show_messages(self):
        w = self.active_window()
        if not self.exists(w + " .tazlo-output"):
            self.click(self.find(w + " [data-command='editor.toggleOutput']"))
        def clicked():
            # a closing dialog may still cover the tab for a frame
            try:
                self.click(self.wait_for(w + " [data-output-tab='messages']"))
                return True
            except WebDriverError:
                return False
        wait_until(clicked, 5, what="the Messages tab")

    def wait_message(self, accept, what, timeout=20):
        self.show_messages()
        return wait_until(lambda: next((m for m in self.messages() if accept(m)), None), timeout, what=what)

    def new_window_pid(self):
        """Ctrl+N: a SQL window; the PID of its session once connected."""
        self.keys(["Control", "n"])
        self.editor_input()
        wait_until(lambda: self.part("session").startswith("Connected · PID "), 20, what="the session's PID")
        return self.part("session").split("PID ")[1]

    def right_click(self, element):
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                   "actions": [{"type": "pointerMove", "origin": {ELEMENT: element}, "x": 0, "y": 0},
                                                               {"type": "pointerDown", "button": 2},
                                                               {"type": "pointerUp", "button": 2}]}]})
        self.cmd("DELETE", "/actions")

    def menu_item(self, label):
        def find():
            for li in self.find_all(".tazlo-context-menu [role=menuitem]"):
                if self.text(li).startswith(label):
                    return li
            return None
        return wait_until(find, 10, what=f"the menu item {label}")

    def pick(self, label):
        def find():
            for li in self.find_all(".tazlo-pick-overlay [role=option]"):
                if self.text(li).startswith(label):
                    return li
            return None
        self.click(wait_until(find, 10, what=f"the pick-list item {label}"))

    def answer(self, label, closes_window=False):
        def find():
            for b in self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button"):
                if self.text(b).strip() == label:
                    return b
            return None
        button = wait_until(find, 15, what=f"the button {label}")
        if closes_window:
            self.execute("const b = arguments[0]; setTimeout(() => b.click(), 50);", {ELEMENT: button})
        else:
            self.click(button)


class SqlWindowTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E SQL"
    folder_prefix = "tazlo-e2e-sql-"

    @classmethod
    def prepare(cls):
        psql(f"drop table if exists {TABLE}; create table {TABLE} (n int)")
        cls.hold = CancelHold()
        # the saved profile, password in the keyring, written by the program itself

    @classmethod
    def more_profiles(cls):
        return ({"id": HELD_PROFILE_ID, "name": "E2E SQL held cancel", "type": "Basic", "hostname": "127.0.0.1",
                 "port": str(cls.hold.port), "database": "postgres", "username": "postgres",
                 "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True},)

    @classmethod
    def cleanup(cls):
        cls.hold.close()
        psql(f"drop table if exists {TABLE}; drop table if exists {DDL_TABLE}")

    def group_count(self, app, group):
        """The count the Object Browser shows on a group of the current schema."""
        text = app.execute("const b = document.querySelector(`[data-testid=object-browser] [data-group=${arguments[0]}]:not([data-schema]) > button`);"
                           "return b && !b.disabled ? b.textContent : null;", group)
        m = re.search(r"\((\d+)\)", text or "")
        return int(m.group(1)) if m else None

    def test_ddl_committed_in_a_window_reaches_the_object_browser_and_errors_name_their_line(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session's PID")
        # public is shared with the other suites of the run, whose tables come and go while this
        # test runs: it looks for its own rows in the groups, read and opened before the DDL
        new_rows = {"tables": DDL_TABLE, "indexes": f"{DDL_TABLE}_pkey"}
        for g in new_rows:
            wait_until(lambda g=g: self.group_count(app, g) is not None, 30, what=f"the {g} count")
            button = app.find(f"[data-testid=object-browser] [data-group={g}]:not([data-schema]) > button")
            if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: button}) != "true":
                app.pointer_click(button)
            wait_until(lambda g=g: app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')",
                                               {ELEMENT: app.find(f"[data-testid=object-browser] [data-group={g}]:not([data-schema]) > button")}) == "true",
                       10, what=f"the {g} group open")
        shown = lambda g: app.find_all(f"[data-testid=object-browser] [data-group={g}]:not([data-schema]) [data-name='{new_rows[g]}']")  # noqa: E731
        self.assertFalse(any(shown(g) for g in new_rows))

        # CREATE TABLE stays inside the open transaction; Commit brings it to the tree
        app.replace_text(f"create table {DDL_TABLE} (id int primary key, label text)")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.exists(app.active_window() + " [data-part='transaction']"), 20, what="the open transaction")
        app.keys(["F10"])
        app.wait_message(lambda m: m == "Commit complete.", "the commit message")
        wait_until(lambda: all(shown(g) for g in new_rows), 20, what=f"the new rows {new_rows} in the open groups")
        app.wait_frame()
        app.screenshot("sql-ddl-commit-object-browser.png")

        # an error on the second line: the user's statement and that line, never the paging wrapper
        app.replace_text(f"select id,\n  nope from {DDL_TABLE}")
        app.keys(["Control", "Enter"])
        shown = app.wait_message(lambda m: "nope" in m and "does not exist" in m, "the error message")
        self.assertTrue(shown.startswith("Line 2: "), shown)
        self.assertNotIn("tazlo_page", " ".join(app.messages()))
        app.wait_frame()
        app.screenshot("sql-error-message-line.png")

        # the int column of a writing CTE's rows aligns as a number
        app.replace_text(f"with x as (insert into {DDL_TABLE} values (1458801234, 'a') returning *) select * from x")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.rows() == [["1458801234", "a"]], 20, what="the inserted row")
        classes = app.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "return [...w.querySelectorAll('.tg-body .tg-row .tg-cell')].sort((a, b) => parseFloat(a.style.left) - parseFloat(b.style.left))"
            ".map(c => c.className);")
        self.assertIn("tg-num", classes[0])
        self.assertNotIn("tg-num", classes[1])
        app.wait_frame()
        app.screenshot("sql-writing-cte-number-aligned.png")
        app.keys(["Shift", "F10"])

    def test_new_user_runs_sql_and_works_with_the_session(self):
        app = self.launch()

        # Ctrl+N: a SQL window with the code editor
        pid = app.new_window_pid()
        app.replace_text("select n from generate_series(1, 5) n")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.rows() == [["1"], ["2"], ["3"], ["4"], ["5"]], 20, what="five rows")
        self.assertEqual(app.part("state"), "Completed")
        app.wait_frame()
        app.screenshot("sql-1-ctrl-enter-five-rows.png")

        # the keyword is coloured from the lexer's tokens
        self.assertTrue(app.execute(
            "return [...document.querySelectorAll('.view-line span span')].some(s => s.textContent === 'select'"
            " && getComputedStyle(s).fontWeight >= 600)"))

        # F8 (Run) runs it too
        app.replace_text("select 40 + 2 as answer")
        app.keys(["F8"])
        wait_until(lambda: app.rows() == [["42"]], 20, what="the F8 result")

        # auto-commit is off: an INSERT opens the transaction, F10 commits it
        app.replace_text(f"insert into {TABLE} values (1)")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.exists(app.active_window() + " [data-part='transaction']"), 20,
                   what="the open transaction")
        self.assertEqual(app.part("transaction"), "Uncommitted transaction")
        self.assertEqual(psql(f"select count(*) from {TABLE}"), "0")
        app.wait_frame()
        app.screenshot("sql-2-uncommitted-insert.png")
        app.keys(["F10"])
        app.wait_message(lambda m: m == "Commit complete.", "the commit message")
        self.assertEqual(psql(f"select count(*) from {TABLE}"), "1")
        self.assertFalse(app.exists(app.active_window() + " [data-part='transaction']"))

        # Shift+F10 drops the next one; a second rollback says nothing was open
        app.replace_text(f"insert into {TABLE} values (2)")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.exists(app.active_window() + " [data-part='transaction']"), 20,
                   what="the second open transaction")
        app.keys(["Shift", "F10"])
        # rollback asks by default
        app.answer("Roll back")
        app.wait_message(lambda m: m == "Rollback complete.", "the rollback message")
        self.assertEqual(psql(f"select array_agg(n) from {TABLE}"), "{1}")
        app.keys(["Shift", "F10"])
        app.answer("Roll back")
        app.wait_message(lambda m: m.startswith("No transaction was open: nothing was rolled back."),
                         "the nothing-to-roll-back message")

        # an error marks its position: problem, message and marker in the editor
        app.replace_text(f"select n,\n  nosuchcol from {TABLE}")
        app.keys(["Control", "Enter"])
        problem = wait_until(lambda: app.execute(
            "const p = document.querySelector('.tazlo-problems li'); return p ? p.textContent : null;"), 20,
            what="the problem")
        self.assertIn('column "nosuchcol" does not exist', problem)
        self.assertIn("(Ln 2, Col 3)", problem)
        wait_until(lambda: app.exists(app.active_window() + " .squiggly-error"), 10, what="the error marker")
        self.assertEqual(app.part("state"), "Failed")
        app.wait_frame()
        app.screenshot("sql-3-error-position.png")

        # a second window attaches to the first one's session: same PID, shared
        first = app.active_window()
        app.keys(["Control", "n"])
        wait_until(lambda: app.active_window() != first, 10, what="the second window")
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the second session")
        self.assertNotEqual(app.part("session").split("PID ")[1], pid)
        app.run_command("editor.attachSession")
        app.pick("SQL Window 1")
        app.wait_message(lambda m: m.startswith("Attached to the session of SQL Window 1 (PID "), "the attach message")
        wait_until(lambda: app.part("session") == f"Connected · PID {pid} (shared)", 10, what="the shared PID")
        app.replace_text("select pg_backend_pid()::text")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.rows() == [[pid]], 20, what="the shared session's PID from the server")
        app.wait_frame()
        app.screenshot("sql-4-attached-session.png")

        # a keymap whose statement key is F9: it runs at once, in the editor
        app.keys(["Control", ","])
        dialog = "[role=dialog][aria-label=Preferences]"
        app.wait_for(dialog, 10)
        app.pointer_click(app.wait_for(dialog + " [data-tree-page='keyboard.shortcuts']"))
        app.wait_for(dialog + " [data-page='keyboard.shortcuts']")
        app.click(app.find(dialog + " select[data-field='keyboard.preset'] option[value='toad']"))
        wait_until(lambda: "F9" in app.text(app.find(dialog + " button[aria-label^='Shortcut for Execute Current Statement:']")),
                   10, what="the toad keymap")
        app.pointer_click(app.find(dialog + " [data-action=ok]"))
        wait_until(lambda: not app.exists(dialog), 5, what="the dialog to close")
        app.replace_text("select 'nine' as key")
        app.keys(["F9"])
        wait_until(lambda: app.rows() == [["nine"]], 20, what="the F9 result")
        tip = app.execute("return document.querySelector(arguments[0] + \" [data-command='editor.runStatement']\").title",
                          app.active_window())
        self.assertEqual(tip, "Execute current statement (F9)")
        app.screenshot("sql-5-f9-keymap.png")


    def test_statements_carry_the_session_id_alone(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session's PID")
        # what the page sends the core from here on
        # (the message handler itself cannot be wrapped: the text of each call is taken where it is written)
        app.execute(
            "const write = JSON.stringify; window.__sent = [];"
            "JSON.stringify = function (v, ...rest) { const text = write.call(this, v, ...rest);"
            " if (v && typeof v === 'object' && 'cmd' in v && 'args' in v && 'id' in v) window.__sent.push(text);"
            " return text; };")
        # the toolbar's button: an earlier test may have changed the keymap
        run = lambda: app.pointer_click(app.find(app.active_window() + " [data-command='editor.runStatement']"))  # noqa: E731
        sent = lambda cmd: [m for m in (json.loads(x) for x in app.execute("return window.__sent;")) if m["cmd"] == cmd]  # noqa: E731
        for n in (1, 2):
            app.replace_text(f"select {n} as n")
            run()
            wait_until(lambda n=n: app.rows() == [[str(n)]], 20, what=f"the result {n}")
        statements = sent("execute_worksheet_statement")
        self.assertEqual(len(statements), 2, statements)
        for m in statements:
            self.assertNotIn("connection", m["args"])
            self.assertTrue(m["args"]["sessionId"].startswith(PROFILE_ID + ":"), m)
        # the window's profile went earlier, with its first statement, and not again
        self.assertEqual(sent("attach_worksheet_session"), [])
        # the core let the session go (the connection's sessions closed): the
        # next statement attaches again and runs
        app.execute("return window.__tazlo.invoke('close_connection_sessions', {connectionId: arguments[0], commit: false});",
                    PROFILE_ID)
        app.replace_text("select 3 as n")
        run()
        wait_until(lambda: app.rows() == [["3"]], 20, what="the result after the core let the session go")
        attached = sent("attach_worksheet_session")
        self.assertEqual(len(attached), 1, attached)
        self.assertEqual(attached[0]["args"]["connection"]["id"], PROFILE_ID)
        lean = len(json.dumps(statements[0]))
        whole = len(json.dumps({**statements[0], "args": {**statements[0]["args"], "connection": attached[0]["args"]["connection"]}}))
        print(f"\nexecute_worksheet_statement message: {lean} bytes with the session id alone, {whole} with the profile",
              file=sys.stderr)
        app.wait_frame()
        app.screenshot("sql-statement-by-session-id.png")

    def test_zz_bookmarks_and_navigation_history(self):
        app = self.launch()
        app.run_command("file.newSql")
        app.replace_text("\n".join(f"select {n} as n{n};" for n in range(1, 31)))
        w = app.active_window()
        marks = lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' .tazlo-bookmark-glyph')].length", w)
        # Ctrl+F2 on the last line, a double click in the glyph margin of line 3
        app.keys(["Control", "F2"])
        wait_until(lambda: marks() == 1, 5, what="the bookmark on the caret's line")
        glyph = app.execute("const l = [...document.querySelectorAll(arguments[0] + ' .margin-view-overlays > div')]"
                            ".sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))[2];"
                            "const r = l.getBoundingClientRect(); return [r.left + 8, r.top + r.height / 2];", w)
        app.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": int(glyph[0]), "y": int(glyph[1])},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        app.cmd("DELETE", "/actions")
        wait_until(lambda: marks() == 2, 5, what="the bookmark of the double click")
        app.screenshot("sql-14-bookmarks.png")
        caret = lambda: int(re.search(r"Ln (\d+),", app.text(app.find(w + " .tazlo-sql-status"))).group(1))
        # F2 goes to the next bookmark, wrapping from the last line to line 3
        wait_until(lambda: caret() == 30, 5, what="the caret on the last line")
        app.keys(["F2"])
        wait_until(lambda: caret() == 3, 5, what="the caret on the next bookmark")
        app.keys(["Shift", "F2"])
        wait_until(lambda: caret() == 30, 5, what="the caret on the previous bookmark")
        # a far jump by the pointer goes into the history: Alt+Left comes back
        first = app.execute("const l = [...document.querySelectorAll(arguments[0] + ' .view-line')]"
                            ".sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))[0];"
                            "const r = l.getBoundingClientRect(); return [r.left + 40, r.top + r.height / 2];", w)
        app.pointer_click_at(int(first[0]), int(first[1]))
        wait_until(lambda: caret() == 1, 5, what="the caret on line 1")
        app.keys(["Alt", "ArrowLeft"])
        wait_until(lambda: caret() == 30, 5, what="the caret back on line 30")
        app.keys(["Alt", "ArrowRight"])
        wait_until(lambda: caret() == 1, 5, what="the caret forward on line 1")
        app.keys(["Control", "Shift", "F2"])
        wait_until(lambda: marks() == 0, 5, what="the bookmarks cleared")

    LAYOUT_CHECK = """
const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);
const box = e => e.getBoundingClientRect();
const status = w.querySelector('.tazlo-sql-status'), st = box(status);
const line = parseFloat(getComputedStyle(status).lineHeight) || 16;
const faults = [];
if (st.height > 2 * line) faults.push(`status line ${st.height}px high`);
for (const part of status.children) {
  const r = box(part);
  if (r.width === 0) continue;
  if (r.height > 1.6 * line) faults.push(`status part "${part.textContent}" on more than one line`);
  if (r.top < st.top - 1 || r.bottom > st.bottom + 1) faults.push(`status part "${part.textContent}" outside the line`);
}
const shown = [...w.querySelectorAll(arguments[0])].filter(e => e.offsetParent !== null);
if (!shown.length) faults.push(`nothing shown of ${arguments[0]}`);
for (const e of shown) if (box(e).bottom > st.top + 1) faults.push(`${e.className} reaches under the status line`);
const tabs = [...w.querySelectorAll('.tazlo-output-tabs button')];
for (const t of tabs) if (box(t).height > box(tabs[0]).height + 1 || box(t).height > 2 * line) faults.push(`tab "${t.textContent}" wraps`);
const doc = document.documentElement;
if (doc.scrollWidth > innerWidth || doc.scrollHeight > innerHeight) faults.push('the page scrolls');
return faults;"""

    def test_smallest_window_keeps_every_part_readable(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session's PID")
        app.invoke("plugin:window|unmaximize")
        self.assertEqual(app.invoke("plugin:window|set_size", {"width": 640, "height": 400}), (True, None))
        app.wait_window_settled()
        self.assertEqual(app.invoke("plugin:window|inner_size")[1], {"width": 1024, "height": 640})

        # an open transaction and a result: the fullest status line and a grid above it
        # an earlier test may have left another keymap: the toolbar runs it
        run = lambda command: app.pointer_click(app.find(app.active_window() + f" [data-command='{command}']"))  # noqa: E731
        app.replace_text(f"insert into {TABLE} values (11)")
        run("editor.runStatement")
        wait_until(lambda: app.exists(app.active_window() + " [data-part='transaction']"), 20, what="the open transaction")
        app.replace_text("select n, repeat('x', 40) as wide from generate_series(1, 60) n")
        run("editor.runStatement")
        wait_until(lambda: (app.rows() or [[None]])[0][0] == "1", 20, what="the result rows")
        app.wait_frame()
        self.assertEqual(app.execute(self.LAYOUT_CHECK, ".tg-pane"), [])
        app.screenshot("sql-smallest-window-result.png")

        # a script's output
        app.replace_text("select 'from the script' as said;")
        run("editor.runScript")
        w = app.active_window()
        wait_until(lambda: "from the script" in app.text(app.wait_for(w + " .tazlo-script-output")), 20,
                   what="the script output")
        app.wait_frame()
        self.assertEqual(app.execute(self.LAYOUT_CHECK, ".tazlo-script-output pre"), [])
        app.screenshot("sql-smallest-window-script-output.png")
        run("editor.rollback")
        app.answer("Roll back")
        wait_until(lambda: not app.exists(app.active_window() + " [data-part='transaction']"), 20,
                   what="the rollback to clear the mark")

    def test_toolbar_buttons_run_with_the_pointer(self):
        app = self.launch()
        app.run_command("file.newSql")
        app.replace_text("select 1 as one;\nselect 2 as two;")
        # Execute all: two result tabs; choosing one marks its statement
        app.click(app.find(app.active_window() + " [data-command='editor.runAll']"))
        wait_until(lambda: len(app.find_all(app.active_window() + " .tazlo-result-tabs button")) == 2, 20,
                   what="two result tabs")
        wait_until(lambda: app.rows() == [["1"]], 10, what="the first result's rows")
        tabs = app.find_all(app.active_window() + " .tazlo-result-tabs button")
        app.click(tabs[1])
        wait_until(lambda: app.rows() == [["2"]], 5, what="the second result")
        wait_until(lambda: app.exists(app.active_window() + " .tazlo-result-source"), 5, what="the source mark")
        # Commit and Rollback stay off while no transaction is open
        self.assertFalse(app.execute("return document.querySelector(arguments[0] + \" [data-command='editor.commit']\").disabled === false",
                                     app.active_window()))
        app.screenshot("sql-6-toolbar-run-all.png")

        # Format document from the toolbar; the status line says what happened
        app.replace_text("select a,b from t where a=1")
        app.click(app.find(app.active_window() + " [data-command='editor.formatDocument']"))
        wait_until(lambda: app.status() == "Formatted successfully", 10, what="the format status")
        formatted = wait_until(lambda: (lambda t: t if t != "select a,b from t where a=1" else None)(app.model_text()), 5,
                               what="the formatted text")
        self.assertIn("\n", formatted)
        app.click(app.find(app.active_window() + " [data-command='editor.formatDocument']"))
        wait_until(lambda: app.status() == "Already formatted: nothing to change", 10, what="the second format status")
        # Ctrl+/ comments the caret line, twice restores it
        app.replace_text("select 1")
        app.keys(["Control", "/"])
        wait_until(lambda: app.model_text() == "-- select 1", 5, what="the commented line")
        app.keys(["Control", "/"])
        wait_until(lambda: app.model_text() == "select 1", 5, what="the uncommented line")
        app.replace_text("select 1 as one;\nselect 2 as two;")

        # Compare a second window with the first: the worker computes the differences
        first = app.active_window()
        app.keys(["Control", "n"])
        wait_until(lambda: app.active_window() != first, 10, what="the second window")
        app.replace_text("select 1 as one;\nselect 3 as three;")
        app.click(app.find(app.active_window() + " [data-command='editor.compare']"))
        app.pick("SQL Window 1")
        app.wait_for(app.active_window() + " .monaco-diff-editor")
        wait_until(lambda: app.exists(app.active_window() + " .monaco-diff-editor .line-insert, "
                                      + app.active_window() + " .monaco-diff-editor .char-insert"), 15,
                   what="the differences")
        self.assertIn("Comparing SQL Window 1 (left, read-only) with this SQL Window (right).",
                      app.text(app.find(app.active_window() + " .tazlo-compare-bar")))
        app.screenshot("sql-7-compare.png")

        # everything the page loaded came from the application itself
        names = app.execute("return performance.getEntriesByType('resource').map(e => e.name)"
                            ".concat(performance.getEntriesByType('navigation').map(e => e.name))")
        workers = app.execute("return self.MonacoEnvironment.started")
        self.assertTrue(workers and all("/assets/editor.worker" in w for w in workers), workers)
        names += workers + app.execute("return [...document.querySelectorAll('script[src], link[href]')]"
                                       ".map(e => e.src || e.href)")
        self.assertEqual([n for n in names if not n.startswith("tazlo://app/")], [])
        self.assertTrue(app.execute("return !!document.querySelector('.monaco-editor')"))

        # closing a window with uncommitted work asks; Commit keeps the row
        app.click(app.find(app.active_window() + " .tazlo-compare-bar .tazlo-link"))
        app.replace_text(f"insert into {TABLE} values (3)")
        # the earlier test left the keymap whose statement key is F9: the toolbar runs it
        app.click(app.find(app.active_window() + " [data-command='editor.runStatement']"))
        wait_until(lambda: app.exists(app.active_window() + " [data-part='transaction']"), 20, what="the open transaction")
        app.run_command("file.close")
        question = wait_until(lambda: app.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "return d ? d.querySelector('.tazlo-dialog-body').textContent : null;"), 10, what="the close question")
        self.assertIn("SQL Window 2 has uncommitted changes.", question)
        app.answer("Commit")
        # the window's text was never saved: that question comes next
        unsaved = wait_until(lambda: app.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "return d ? d.querySelector('.tazlo-dialog-body').textContent : null;"), 10, what="the unsaved-text question")
        self.assertIn("SQL Window 2 has unsaved changes.", unsaved)
        app.answer("Don't save")
        wait_until(lambda: psql(f"select count(*) from {TABLE} where n = 3") == "1", 10, what="the committed row")

        # the editor's context menu runs the statement at the caret
        wait_until(lambda: not app.exists(".tazlo-overlay"), 10, what="the question to close")
        app.keys(["Control", "n"])
        app.replace_text("select 'from the menu' as how")
        app.right_click(app.find(app.active_window() + " .monaco-editor .view-line"))
        app.screenshot("sql-6a-editor-context-menu.png")
        app.click(app.menu_item("Execute Current Statement"))
        wait_until(lambda: app.rows() == [["from the menu"]], 20, what="the result run from the menu")

    @staticmethod
    def checked(app, dialog, label):
        return app.execute("const l = [...document.querySelectorAll(arguments[0] + ' label')]"
                           ".find(e => e.textContent.trim() === arguments[1]);"
                           "return !!l && l.querySelector('input').checked", dialog, label)

    def test_u_problems_result_exports_and_a_sql_ascii_database(self):
        # a database whose text is not UTF-8: the window says so, and such bytes show as U+FFFD
        db = "tazlo_e2e_ascii"
        psql(f"drop database if exists {db}")
        psql(f"create database {db} encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0")
        self.addCleanup(psql, f"drop database if exists {db} with (force)")
        subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1",
                        "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", db,
                        "-c", "create table t (x text); insert into t values (convert_from('\\xe9ff41'::bytea, 'SQL_ASCII'))"],
                       check=True, capture_output=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        root = tempfile.mkdtemp(prefix="tazlo-e2e-sql-ascii-")
        self.addCleanup(shutil.rmtree, root, True)
        save_profile(Ide, root, "e2e-sql-ascii", "E2E ASCII", database=db)
        app = Ide(folder=root)
        app.start()
        self.addCleanup(app.stop, True)
        # a click on a window still being placed can miss: the shared helper waits for it
        app.connect_saved()
        app.keys(["Control", "n"])
        note = app.wait_message(lambda m: "SQL_ASCII" in m, "the encoding note")
        self.assertIn("bytes that are not valid UTF-8 show as \"\ufffd\"", note)
        app.replace_text("select x from t;")
        app.click(app.find(app.active_window() + " [data-command='editor.runAll']"))
        row = wait_until(lambda: app.rows(), 20, what="the row")
        self.assertTrue("\ufffd" in row[0][0] and row[0][0].endswith("A"), row)
        app.show_messages()
        app.screenshot("sql-10-sql-ascii-note.png")

        # a mistake is marked while typing, and listed in the Problems tab
        w = app.active_window()
        app.replace_text("delete from t")
        wait_until(lambda: app.exists(w + " .monaco-editor .squiggly-warning"), 10, what="the warning squiggle")
        app.pointer_click(app.find(w + " [data-output-tab='problems']"))
        items = wait_until(lambda: [app.text(e) for e in app.find_all(w + " .tazlo-problems li")] or None, 10, what="the problems")
        self.assertEqual(len(items), 1, items)
        self.assertIn("Inspection · DELETE without a WHERE clause changes every row of the table. (Ln 1, Col 1)", items[0])
        self.assertEqual(app.text(app.find(w + " .tazlo-problems-view .tazlo-output-caption > span")), "0 errors, 1 warning, 0 other")
        app.screenshot("sql-11-problems-while-typing.png")
        # fixing it clears the mark
        app.keys(["End"])
        app.type(app.editor_input(), " where x = 'a'")
        wait_until(lambda: not app.exists(w + " .monaco-editor .squiggly-warning"), 10, what="the squiggle to go")
        wait_until(lambda: app.text(app.find(w + " .tazlo-problems li")) == "No problems.", 10, what="no problems")

        # two query results: the workbook button and the tabs' export entries
        app.replace_text("select 1 as one;\nselect 2 as two;")
        app.click(app.find(w + " [data-command='editor.runAll']"))
        wait_until(lambda: len(app.find_all(w + " .tazlo-result-tabs [role=tab]")) == 2, 20, what="two result tabs")
        button = app.find(w + " .tazlo-export-all")
        self.assertEqual(app.text(button), "Export all 2 results to one Excel workbook (a worksheet per result)")
        app.right_click(app.find_all(w + " .tazlo-result-tabs [role=tab]")[1])
        app.menu_item("Export All Results to Excel Workbook…")
        app.screenshot("sql-12-result-tab-export-menu.png")
        app.pointer_click(app.menu_item("Export Multiple Results…"))
        dialog = ".tazlo-dialog[aria-label='Export']"
        app.wait_for(dialog)
        wait_until(lambda: self.checked(app, dialog, "Select all (2 results)"), 10, what="both results chosen")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(dialog), 10, what="the dialog to close")
        app.pointer_click(button)
        app.wait_text(dialog, lambda t: "One workbook, one worksheet per result (XLSX)" in t)
        self.assertTrue(self.checked(app, dialog, "One workbook, one worksheet per result (XLSX)"))
        app.screenshot("sql-13-workbook-export-dialog.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(dialog), 10, what="the dialog to close")

    def test_late_stop_leaves_the_next_statement_alone(self):
        """A Stop whose request reaches the server only after its statement
        ended: the next statement is not the one it stops, and the window
        never says the connection was lost."""
        app = self.launch(connect=False)
        app.connect_saved(f"[data-connection-id='{HELD_PROFILE_ID}']")
        pid = app.new_window_pid()
        app.replace_text("select pg_sleep(1.5)")
        app.keys(["Control", "Enter"])
        stop = app.wait_for(app.active_window() + " .tazlo-running .tazlo-stop", 10)
        app.pointer_click(stop)
        wait_until(lambda: self.hold.held >= 1, 10, what="the cancel request on its way")
        # the statement ends by itself: its Stop has not reached the server
        wait_until(lambda: app.part("state") not in ("Executing", "Cancelling"), 30, what="the first statement's end")

        app.replace_text("select pg_sleep(1), 'second'::text")
        toolbar = app.active_window() + " .tazlo-sql-toolbar"
        run_state = lambda: app.execute("const t = document.querySelector(arguments[0]);"
                                        " return [t.dataset.runStarted, t.dataset.executionState];", toolbar)
        before = run_state()[0]
        app.keys(["Control", "Enter"])
        running = ("select count(*) from pg_stat_activity where state = 'active'"
                   f" and pid = {pid} and query like '%''second''%'")
        # the request lands while the next statement would run, or once it was refused
        wait_until(lambda: psql(running) == "1" or (lambda r: r[0] != before and r[1] not in ("executing", "cancelling"))(run_state()),
                   30, what="the next statement running or refused")
        app.screenshot("sql-10-late-stop-held.png")
        self.assertTrue(app.part("session").startswith("Connected"), app.part("session"))
        self.hold.released.set()
        refused = "An earlier cancel request of this session has not been answered by the server yet"
        run = app.active_window() + " [data-command='editor.runStatement']"
        for _ in range(3):
            try:
                wait_until(lambda: (app.rows() or [[None]])[0][-1] == "second", 15, what="the next statement's row")
                break
            except TimeoutError:
                app.show_messages()
                if not any(refused in m for m in app.messages()):
                    raise
                # refused while the request was on its way: run it again
                app.pointer_click(app.find(run))
        app.show_messages()
        self.assertFalse([m for m in app.messages() if "canceling statement" in m or "Connection lost" in m], app.messages())
        self.assertEqual(app.part("session"), f"Connected · PID {pid}")
        self.assertNotIn("lost", app.text(app.find(".tazlo-window-list-item.tazlo-active")))
        app.screenshot("sql-11-late-stop-next-statement.png")

    def test_z_keep_alive_marks_a_session_the_server_ended(self):
        path = os.path.join(self.root, "home", ".local", "share", "com.halvane.tazlocommunity", "tazlo", "config",
                            "preferences.json")
        try:
            with open(path) as f:
                doc = json.load(f)
        except OSError:
            doc = {"schemaVersion": 2, "user": {}, "workspaces": {}, "connections": {}}
        doc.setdefault("user", {})["oracle.connection.keepAlive"] = 15
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(doc, f)
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session's PID")
        pid = app.part("session").split("PID ")[1]
        psql(f"select pg_terminate_backend({pid})")
        # the next round (every 15 s) finds it dead; with automatic reconnection on it is "disconnected"
        app.wait_message(lambda m: m == "The database closed the idle session. The next run reconnects automatically.",
                         "the keep-alive message", timeout=45)
        self.assertEqual(app.part("session"), "Disconnected")
        app.screenshot("sql-8-keep-alive-lost-session.png")
        app.replace_text("select pg_backend_pid()::text")
        # the earlier test left the keymap whose statement key is F9: the toolbar runs it
        app.click(app.find(app.active_window() + " [data-command='editor.runStatement']"))
        wait_until(lambda: app.rows() and app.rows()[0][0] != pid, 20, what="a new session's rows")
        wait_until(lambda: app.part("session") == f"Connected · PID {app.rows()[0][0]}", 10, what="the new PID")

        # a long statement shows the running indicator; Stop cancels it on the server
        app.replace_text("select pg_sleep(60)")
        app.click(app.find(app.active_window() + " [data-command='editor.runStatement']"))
        stop = app.wait_for(app.active_window() + " .tazlo-running .tazlo-stop", 10)
        self.assertFalse(app.execute("return document.querySelector(arguments[0] + \" [data-command='session.cancel']\").disabled",
                                     app.active_window()))
        app.screenshot("sql-9-running-with-stop.png")
        app.click(stop)
        app.wait_message(lambda m: m.startswith("Line 1: cancelled by user"), "the cancel message")
        self.assertEqual(app.part("state"), "Ready")


if __name__ == "__main__":
    unittest.main(verbosity=2)
