"""End-to-end: a PL/pgSQL function opened from File › Open › Program Unit on
the real executable against the fixture cluster: a compile error lands on
its line and column, a fixed compile reaches the database, a margin click
sets a breakpoint, a run pauses there with the execution line, the separate
debugger window shows the variables, steps with its keys and docks back,
and Attach reaches a psql session waiting in the debugger."""
import json
import os
import re
import subprocess
import threading
import unittest

from fixture import ProfileCase, env, psql
from webdriver import ELEMENT, KEYS, App, WebDriverError, wait_until

KEYS.setdefault("F6", "\ue036")
KEYS.setdefault("F7", "\ue037")

PROFILE_ID = "e2e-program-unit"
BODY = """
declare
  r integer := 0;
begin
  r := n * 2;
  r := r + 1;
  return r;
end;
"""
# pg_get_functiondef prints the body from line 5 on: header of 3 lines
FUNCTION = f"create schema if not exists app; create or replace function app.f(n integer) returns integer language plpgsql as $body${BODY}$body$"
UNIT = ".tazlo-pu-window"



def start_debugging(app, wid):
    """Starts debugging `select app.f(3)` in a unit's window; its outcome is
    kept in the page, so a start that failed says why instead of a timeout."""
    app.execute("window.__e2eStart = 'running';"
                "window.__tazloDebugAutomation.start(arguments[0], 'select app.f(3)').then("
                "() => { window.__e2eStart = 'done'; }, (e) => { window.__e2eStart = 'failed: ' + ((e && e.message) || e); });"
                "return true;", wid)


def started(app):
    said = app.execute("return window.__e2eStart || ''")
    if said.startswith("failed"):
        raise AssertionError(f"the debugger did not start: {said}")
    return True

class Ide(App):
    def open_program_unit_list(self, typed):
        """File › Open › Program Unit…, with a filter typed into its list."""
        for b in self.find_all("nav[aria-label='Main menu'] button"):
            if self.text(b).strip() == "File":
                self.pointer_click(b)
                break
        self.press(".tazlo-ribbon [data-entry='file.open'] button")
        item = wait_until(lambda: [i for i in self.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                                   if self.text(i).strip().startswith("Program Unit")], 10, what="Program Unit…")[0]
        self.pointer_click(item)
        self.type(self.wait_for(".tazlo-pick-overlay input", 20), typed)

    def header(self):
        return self.text(self.find(UNIT + " .tazlo-pu-header"))

    def line_box(self, n):
        """The viewport box of the editor's line n."""
        return self.execute(
            "const w = document.querySelector(arguments[1]);"
            "const ed = w.querySelector('.monaco-editor');"
            "const lines = [...ed.querySelectorAll('.view-lines .view-line')];"
            "const top = (arguments[0] - 1) * parseFloat(lines[0].style.height);"
            "const el = lines.find(l => parseFloat(l.style.top) === top);"
            "if (!el) return null;"
            "const r = el.getBoundingClientRect(), m = ed.querySelector('.margin').getBoundingClientRect();"
            "const t = el.firstElementChild.getBoundingClientRect();"
            "return {x: r.x, y: r.y, w: r.width, h: r.height, margin: m.x, end: t.right};", n, UNIT)

    def line_text(self, n):
        return self.execute(
            "const ed = document.querySelector(arguments[1] + ' .monaco-editor');"
            "const lines = [...ed.querySelectorAll('.view-lines .view-line')];"
            "const el = lines.find(l => parseFloat(l.style.top) === (arguments[0] - 1) * parseFloat(lines[0].style.height));"
            "return el ? el.textContent.replace(/\\u00a0/g, ' ') : null;", n, UNIT)

    def click_line_end(self, n):
        box = wait_until(lambda: self.line_box(n), 10, what=f"line {n}")
        self.pointer_click_at(int(box["end"] - 2), int(box["y"] + box["h"] / 2))
        self.keys(["End"])

    def replace_line(self, n, text):
        old = self.line_text(n)
        self.click_line_end(n)
        self.keys(*[["Backspace"]] * len(old.strip()))
        # key presses, not the element's value: the editor's hidden input holds more text than the line
        self.keys(*[[c] for c in text])
        try:
            wait_until(lambda: self.line_text(n) == "  " + text, 10, what=f"line {n} to read {text}")
        except TimeoutError:
            self.screenshot("program-unit-failed-edit.png")
            raise TimeoutError(f"line {n} reads {self.line_text(n)!r}; focus {self.focused()}") from None

    def click_closing(self, css):
        """A real click on a button that closes its own window: the driver
        may lose the window before it finishes the input."""
        try:
            self.pointer_click(self.find(css))
        except WebDriverError as e:
            if "no such window" not in str(e):
                raise

    def summary(self):
        els = self.find_all(UNIT + " .tazlo-pu-activity [data-part=summary]")
        return self.text(els[0]) if els else ""


class ProgramUnitTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E Program Unit"
    folder_prefix = "tazlo-e2e-pu-"

    @classmethod
    def prepare(cls):
        psql("create extension if not exists pldbgapi")
        psql(FUNCTION)

    @classmethod
    def cleanup(cls):
        psql("drop schema if exists app cascade")

    def test_open_compile_break_debug_detach_attach(self):
        app = self.launch()
        main = app.window_handle()

        # File › Open › Program Unit…: pick app.f from the database's routines
        app.open_program_unit_list("app.f")
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("app.f(n integer)")], 10, what="app.f in the list")[0]
        app.pointer_click(option)
        app.wait_for(UNIT, 20)
        wait_until(lambda: app.line_text(1) == "CREATE OR REPLACE FUNCTION app.f(n integer)", 20, what="the definition")
        self.assertEqual(app.line_text(8), "  r := n * 2;")
        wait_until(lambda: " · PID " in app.header(), 20, what="the session's PID")
        self.assertIn("app.f", app.header())
        self.assertIn("(n integer)", app.header())
        app.screenshot("program-unit-1-opened.png")

        # a syntax error: Ctrl+F9 puts the problem and its marker where the server says
        app.replace_line(8, "r := n * 3 +;")
        wait_until(lambda: "Not in database" in app.header(), 5, what="the modified mark")
        app.keys(["Control", "F9"])
        row = app.wait_for(UNIT + " [data-problem]", 20)
        self.assertEqual(app.execute("return arguments[0].dataset.problem", {ELEMENT: row}), "8:15")
        self.assertIn("syntax error", app.text(row))
        self.assertIn("42601", app.text(row))
        wait_until(lambda: app.exists(UNIT + " .monaco-editor .squiggly-error"), 10, what="the error marker")
        self.assertTrue(app.summary().startswith("1 error"), app.summary())
        app.screenshot("program-unit-2-compile-error.png")

        # fixed: compiled, committed with F10, and psql sees the new body
        app.replace_line(8, "r := n * 3;")
        app.keys(["Control", "F9"])
        wait_until(lambda: app.summary().startswith("Compiled successfully"), 20, what="the clean compile")
        self.assertFalse(app.exists(UNIT + " [data-problem]"))
        wait_until(lambda: "Uncommitted" in app.header(), 10, what="the open transaction")
        app.click_line_end(8)
        app.keys(["F10"])
        wait_until(lambda: "Uncommitted" not in app.header(), 10, what="the commit")
        self.assertEqual(psql("select app.f(3)"), "10")
        app.screenshot("program-unit-3-compiled.png")

        # a click in the margin of line 9 sets a breakpoint, kept in breakpoints.json
        box = app.line_box(9)
        app.pointer_click_at(int(box["margin"] + 6), int(box["y"] + box["h"] / 2))
        app.wait_for(UNIT + " .tazlo-pu-breakpoint", 10)
        path = os.path.join(app.settings_dir, "breakpoints.json")
        def read_saved():
            if not os.path.exists(path):
                return None
            with open(path) as f:
                return json.load(f)
        saved = wait_until(read_saved, 10, what="breakpoints.json")
        self.assertEqual([(b["owner"], b["name"], b["unitType"], b["line"], b["lineText"]) for b in saved],
                         [("app", "f", "FUNCTION", 9, "r := r + 1;")])
        app.screenshot("program-unit-4-breakpoint.png")

        # Properties: the routine's facts and the version the compile replaced
        app.press(UNIT + " [data-pane='properties']")
        pane = UNIT + " [data-open-pane='properties']"
        wait_until(lambda: "plpgsql" in app.text(app.find(pane)), 20, what="the properties")
        wait_until(lambda: "· unit · compare" in app.text(app.find(pane)), 10, what="the snapshot of the old version")
        app.screenshot("program-unit-4b-properties.png")
        app.press(UNIT + " [data-pane='properties']")

        # a run of the window's session pauses there: the execution line and the header say so
        wid = app.execute(f"return document.querySelector('{UNIT}').dataset.windowId")
        start_debugging(app, wid)
        # the run stops on entering the routine; F9 resumes it to the breakpoint
        wait_until(lambda: "Paused here, line 8" in app.header(), 30, what="the pause on entry")
        # F9 resumes only once the window's commands know of the pause
        wait_until(lambda: app.execute(f"return document.querySelector(\"{UNIT} [data-command='programUnit.debug']\")?.textContent") == "Resume",
                   10, what="the Resume command")
        app.wait_frame()
        app.click_line_end(8)
        app.keys(["F9"])
        try:
            wait_until(lambda: "Paused here, line 9" in app.header(), 30, what="the pause at line 9")
        except TimeoutError:
            app.screenshot("program-unit-failed-pause.png")
            raise TimeoutError(f"no pause: status {app.status()!r}, focus {app.focused()}") from None
        self.assertTrue(app.exists(UNIT + " .tazlo-pu-execution-line"))
        # the pointer over a variable shows its value
        box = app.line_box(9)
        app.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                  "actions": [{"type": "pointerMove", "duration": 0, "origin": "viewport",
                                                               "x": int(box["x"] + 20), "y": int(box["y"] + box["h"] / 2)}]}]})
        app.cmd("DELETE", "/actions")
        wait_until(lambda: any("r = 9" in app.text(h) for h in app.find_all(".monaco-hover")), 10, what="the value on hover")
        app.screenshot("program-unit-5-paused.png")

        # the separate debugger window mirrors the state, steps with F6, docks back
        before = set(app.window_handles())
        app.execute("window.__tazloDebugAutomation.register(arguments[0]);"
                    "window.__tazloDebugAutomation.detach(arguments[0]); return true;", wid)
        handle = wait_until(lambda: list(set(app.window_handles()) - before), 20, what="the debugger window")[0]
        app.switch_to(handle)
        self.assertEqual(app.execute("return window.__tazloLabel"), "debugger")
        wait_until(lambda: app.exists("[data-variable='r']"), 20, what="the variables")
        self.assertEqual(app.text(app.find("[data-variable='r'] [data-value]")), "9")
        self.assertEqual(app.text(app.find("[data-variable='n'] [data-value]")), "3")
        app.screenshot("program-unit-6-debugger-window.png")
        app.pointer_click(app.find("[data-debugger-window] header h3"))
        app.keys(["F6"])
        wait_until(lambda: "line 10" in app.text(app.find("[data-testid=debugger-status]")), 20, what="the step in the window")
        wait_until(lambda: app.text(app.find("[data-variable='r'] [data-value]")) == "10", 10, what="r = 10 after the step")
        app.switch_to(main)
        wait_until(lambda: "Paused here, line 10" in app.header(), 10, what="the line to move in the main window")

        # a call that comes from the main window itself is not run
        self.assertEqual(app.invoke("plugin:event|emit_to", {"target": "main", "event": "tazlo://debugger-call",
                                                             "payload": {"id": 99, "name": "stop", "args": []}}), (True, None))
        app.wait_frame()
        self.assertIn("Paused here, line 10", app.header())

        app.switch_to(handle)
        app.click_closing("[data-dbg='dock']")
        app.switch_to(main)
        wait_until(lambda: handle not in app.window_handles(), 10, what="the debugger window to close")
        # Stop (Ctrl+Shift+F5) ends the run
        app.click_line_end(10)
        app.keys(["Control", "Shift", "F5"])
        wait_until(lambda: "Paused here" not in app.header(), 20, what="the stop")

        # Attach… in the debugger window reaches a psql session waiting in the debugger
        waiting = subprocess.Popen(
            [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-At", "-h", env("TAZLO_TEST_PG_SOCKET"),
             "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres",
             "-c", "select pldbg_oid_debug('app.f(integer)'::regprocedure)", "-c", "select app.f(2)"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        self.addCleanup(lambda: waiting.poll() is None and waiting.kill())
        port = {}

        def read():
            for line in waiting.stderr:
                m = re.search(r"PLDBGBREAK:(\d+)", line)
                if m:
                    port["n"] = m.group(1)
                    return
        threading.Thread(target=read, daemon=True).start()
        wait_until(lambda: port.get("n"), 20, what="the PLDBGBREAK notice")

        before = set(app.window_handles())
        app.execute("window.__tazloDebugAutomation.detach(arguments[0]); return true;", wid)
        handle = wait_until(lambda: list(set(app.window_handles()) - before), 20, what="the debugger window again")[0]
        app.switch_to(handle)
        attach = app.wait_for("[data-dbg='attach']", 20)
        wait_until(lambda: app.execute("return !arguments[0].disabled", {ELEMENT: attach}), 10, what="Attach… to be usable")
        app.pointer_click(attach)
        app.type(app.wait_for(".tazlo-overlay input", 10), port["n"])
        app.keys(["Enter"])
        wait_until(lambda: app.exists("[data-variable='n']"), 30, what="the attached program's variables")
        self.assertEqual(app.text(app.find("[data-variable='n'] [data-value]")), "2")
        app.screenshot("program-unit-7-attached.png")
        app.pointer_click(app.find("[data-dbg='stop']"))
        try:
            wait_until(lambda: not app.exists("[data-variable='n']"), 20, what="the stop of the attached run")
        except TimeoutError:
            app.screenshot("program-unit-failed-stop.png")
            raise TimeoutError(app.text(app.find("[data-testid=debugger-status]"))) from None
        app.click_closing("[data-dbg='dock']")
        app.switch_to(main)
        wait_until(lambda: handle not in app.window_handles(), 10, what="the debugger window to close")
        waiting.wait(20)
        waiting.stdout.close()
        waiting.stderr.close()

        # the window closes from its tab; its session goes with it
        pid = app.header().split("PID ")[1].split()[0]
        app.press(".tazlo-window-tab[aria-selected=true] .tazlo-window-tab-close")
        wait_until(lambda: not app.exists(UNIT), 10, what="the window to close")
        wait_until(lambda: psql(f"select count(*) from pg_stat_activity where pid = {pid}") == "0", 10,
                   what="the window's session to end")

    def test_shared_key_in_a_sql_window_reaches_the_debugger(self):
        # Step Into shares Ctrl+N with New SQL Window
        path = os.path.join(self.app_class(folder=self.root).settings_dir, "preferences.json")
        kept = None
        if os.path.exists(path):
            with open(path) as f:
                kept = f.read()
        saved = json.loads(kept) if kept else {"schemaVersion": 2, "user": {}, "workspaces": {}, "connections": {}}
        saved.setdefault("user", {})["keyboard.shortcut.programUnit.stepInto"] = "Ctrl+N"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(saved, f)

        def put_back():
            if kept is None:
                os.remove(path)
                return
            with open(path, "w") as f:
                f.write(kept)
        app = self.launch()
        self.addCleanup(put_back)
        app.open_program_unit_list("app.f")
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("app.f(n integer)")], 10, what="app.f in the list")[0]
        app.pointer_click(option)
        app.wait_for(UNIT, 20)
        wait_until(lambda: " · PID " in app.header(), 20, what="the session's PID")
        wid = app.execute(f"return document.querySelector('{UNIT}').dataset.windowId")
        active_tab = "return document.querySelector('.tazlo-window-tab[aria-selected=true]')?.dataset.windowTab"
        header = f"return document.querySelector('{UNIT} .tazlo-pu-header').textContent"

        # no debug session: Ctrl+N opens a SQL window
        app.click_line_end(8)
        app.keys(["Control", "n"])
        sql = wait_until(lambda: (lambda t: t if t and t != wid else None)(app.execute(active_tab)), 10, what="the new SQL window")
        tabs = len(app.find_all(".tazlo-window-tab"))

        # debugging in the unit's window (a breakpoint on line 9), paused on entry
        app.pointer_click(app.find(f"[data-window-tab='{wid}'] .tazlo-window-tab-title"))
        wait_until(lambda: app.execute(active_tab) == wid, 10, what="the unit's window")
        # the breakpoint of the test before, read back from its file, may be
        # drawn a moment after the pane counts it: decided from the count, a
        # press on the margin would take it away
        counted = app.execute(f"return document.querySelector('{UNIT}').innerText.match(/Breakpoints \\((\\d+)\\)/)?.[1]")
        if counted in (None, "0"):
            box = wait_until(lambda: app.line_box(9), 10, what="line 9")
            app.pointer_click_at(int(box["margin"] + 6), int(box["y"] + box["h"] / 2))
        app.wait_for(UNIT + " .tazlo-pu-breakpoint", 10)
        start_debugging(app, wid)
        wait_until(lambda: started(app) and "Paused here, line 8" in app.execute(header), 30, what="the pause on entry")

        # back in the SQL window's editor, Ctrl+N steps into instead of opening a window
        app.pointer_click(app.find(f"[data-window-tab='{sql}'] .tazlo-window-tab-title"))
        wait_until(lambda: app.execute(active_tab) == sql, 10, what="the SQL window")
        editor = app.wait_for(".tazlo-window-pane:not([hidden]) .monaco-editor .view-lines", 10)
        app.pointer_click(editor)
        wait_until(lambda: app.execute("return !!document.activeElement.closest('.tazlo-window-pane:not([hidden]) .monaco-editor')"),
                   10, what="the SQL editor's focus")
        app.keys(["Control", "n"])
        # the unit's view is not shown: the session's own state tells where it stands
        paused_at = ("const s = window.__tazloDebugAutomation.state();"
                     "return s && s.phase === 'paused' && s.location ? s.location.line : null;")
        try:
            wait_until(lambda: app.execute(paused_at) == 9, 30, what="the step into line 9")
        except TimeoutError:
            app.screenshot("program-unit-failed-shared-key.png")
            raise TimeoutError(f"no step: status {app.status()!r}, at {app.execute(paused_at)!r}") from None
        self.assertEqual(len(app.find_all(".tazlo-window-tab")), tabs)
        self.assertEqual(app.execute(active_tab), sql)
        app.screenshot("program-unit-8-shared-key-steps-from-sql-window.png")
        # Stop from the unit's window ends the run
        app.pointer_click(app.find(f"[data-window-tab='{wid}'] .tazlo-window-tab-title"))
        app.press(UNIT + " [data-command='programUnit.stop']")
        wait_until(lambda: "Paused here" not in app.execute(header), 20, what="the stop")


if __name__ == "__main__":
    unittest.main()
