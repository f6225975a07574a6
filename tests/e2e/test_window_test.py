"""End-to-end: File › New › Test Window for app.f on the real executable
against the fixture cluster: a value typed into the grid, F8 shows the
return value and the notices; F9 stops on the first line of app.f, F7 and
F6 step, the debugger detaches and docks back, Resume records a debug run;
Profile lists app.f; the test is saved to a .tazlotest file and opened
again."""
import json
import os
import shutil
import subprocess
import time
import unittest

from fixture import ProfileCase, env, psql
from webdriver import ELEMENT, KEYS, App, wait_until
import native_dialog

KEYS.setdefault("F6", "\ue036")
KEYS.setdefault("F7", "\ue037")
KEYS.setdefault("F8", "\ue038")
KEYS.setdefault("F9", "\ue039")
KEYS.setdefault("F4", "\ue034")
KEYS.setdefault("End", "\ue010")

PROFILE_ID = "e2e-test-window"
BODY = """
declare
  r integer := 0;
begin
  r := n * 2;
  raise notice 'doubled %', r;
  r := r + 1;
  return r;
end;
"""
FUNCTION = f"create schema if not exists app; create or replace function app.f(n integer) returns integer language plpgsql as $body${BODY}$body$"
DATES = ("create or replace function app.tw_next(d date) returns date language sql as $$ select d + 1 $$;"
         "create or replace function app.tw_days(n integer) returns setof integer language sql as $$ select generate_series(1, n) $$")
WRITER = ("create table if not exists app.tw_rows(n integer); create or replace function app.tw_write(n integer) returns integer "
          "language plpgsql as $body$ begin insert into app.tw_rows values (n); return n; end; $body$")
CURSORS = ("create or replace function app.tw_two_cursors(n integer, out evens refcursor, out odds refcursor) language plpgsql as $body$ "
           "begin open evens for select g as even from generate_series(2, n, 2) g; "
           "open odds for select g as odd, 'odd ' || g as label from generate_series(1, n, 2) g; end; $body$;"
           "create or replace function app.tw_cursor(n integer) returns refcursor language plpgsql as $body$ "
           "declare c refcursor; begin open c for select g from generate_series(1, n) g; return c; end; $body$")
TW = ".tazlo-tw-window"
PLAIN_ID = "e2e-test-window-plain"
PLAIN_ROLE = "tazlo_e2e_plain"
PLAIN_DB = "tazlo_e2e_tw"
PLAIN_PASSWORD = "plain-e2e"
REFUSAL = ("Profiling reads PostgreSQL's function statistics, which need track_functions = 'pl'. Your role may not turn it on: "
           "ask a superuser to set it for the database (ALTER DATABASE … SET track_functions = 'pl'), or in postgresql.conf.")


def answer_file_dialog(path, title):
    """Types the path into the desktop's file dialog and accepts it."""
    native_dialog.answer(title, path, first="ctrl+l", wait_closed=False)


class Ide(App):
    def debugger_status(self):
        els = self.find_all(TW + " [data-testid=debugger-status]")
        return self.text(els[0]) if els else ""

    def after(self, name):
        els = self.find_all(f"{TW} [data-after='{name}']")
        return self.text(els[0]).strip() if els else None

    def menu(self, top, entry, item):
        for b in self.find_all("nav[aria-label='Main menu'] button"):
            if self.text(b).strip() == top:
                self.pointer_click(b)
                break
        self.press(f".tazlo-ribbon [data-entry='{entry}'] button")
        found = wait_until(lambda: [i for i in self.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                                    if self.text(i).strip().startswith(item)], 10, what=item)[0]
        self.pointer_click(found)

    def open_test_of(self, routine, signature, search):
        """File › New › Test Window for one routine of the pick list."""
        self.menu("File", "file.new", "Test Window")
        self.type(self.wait_for(".tazlo-pick-overlay input", 20), search)
        option = wait_until(lambda: [o for o in self.find_all(".tazlo-pick-overlay [role=option]")
                                     if self.text(o).startswith(f"{routine}({signature})")], 10, what=f"{routine} in the list")[0]
        self.pointer_click(option)
        return self.wait_for(f"{TW}[data-test-unit='{routine}']", 20)

    def question(self):
        return self.execute("const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
                            "return d ? d.querySelector('.tazlo-dialog-body').textContent : null;")

    def answer(self, label):
        def find():
            for b in self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button"):
                if self.text(b).strip() == label:
                    return b
            return None
        self.pointer_click(wait_until(find, 15, what=f"the button {label}"))

    def drag(self, element, dy):
        r = self.rect(element)
        x, y = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        self.pointer_drag(x, y, x, y + dy, steps=6)

    def tab_titles(self):
        return self.execute("return [...document.querySelectorAll('[data-window-tab]')].map(t => t.textContent)")


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class TestWindowTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E Test Window"
    folder_prefix = "tazlo-e2e-tw-"

    @classmethod
    def prepare(cls):
        psql("create extension if not exists pldbgapi")
        psql(FUNCTION)
        psql(WRITER)
        psql(DATES)
        psql(CURSORS)
        psql(f"drop database if exists {PLAIN_DB}")
        psql(f"drop role if exists {PLAIN_ROLE}")
        psql(f"create role {PLAIN_ROLE} login password '{PLAIN_PASSWORD}'")
        psql(f"create database {PLAIN_DB} owner {PLAIN_ROLE}")
        psql(f"create schema app authorization {PLAIN_ROLE}; set role {PLAIN_ROLE}; {FUNCTION.split(';', 1)[1]}", database=PLAIN_DB)

    @classmethod
    def more_profiles(cls):
        plain = {"id": PLAIN_ID, "name": "E2E Test Window plain role", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                 "port": env("TAZLO_TEST_PG_PORT"), "database": PLAIN_DB, "username": PLAIN_ROLE,
                 "password": PLAIN_PASSWORD, "savePassword": True}
        return [plain]

    @classmethod
    def cleanup(cls):
        psql("drop schema if exists app cascade")
        psql(f"drop database if exists {PLAIN_DB}")
        psql(f"drop role if exists {PLAIN_ROLE}")

    def test_run_debug_profile_save_open(self):
        app = self.launch()
        main = app.window_handle()

        # File › New › Test Window: app.f from the pick list
        app.menu("File", "file.new", "Test Window")
        app.type(app.wait_for(".tazlo-pick-overlay input", 20), "app.f")
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("app.f(n integer)")], 10, what="app.f in the list")[0]
        app.pointer_click(option)
        app.wait_for(TW, 20)
        field = app.wait_for(TW + " [data-value='n']", 20)
        app.pointer_click(field)
        app.keys(["2"], ["1"])
        wait_until(lambda: ":B1::integer" in app.text(app.find(TW + " .tazlo-tw-editor")), 10, what="the generated call")
        self.assertIn("AS result;", app.text(app.find(TW + " .tazlo-tw-editor")))
        app.screenshot("test-window-1-values.png")

        # F8 runs it: the return value and the notice
        app.keys(["F8"])
        try:
            wait_until(lambda: app.after("@result") == "43", 30, what="the return value 43")
        except TimeoutError:
            app.screenshot("test-window-failed-run.png")
            raise
        self.assertEqual(app.execute(f"return document.querySelector('{TW} [data-result]').dataset.result"), "success")
        self.assertIn("Notices (1 line)", app.text(app.find(TW + " .tazlo-tw-result")))
        app.press(TW + " [data-tab='output']")
        app.wait_text(TW + " .tazlo-tw-notices", lambda t: "doubled 42" in t)
        app.screenshot("test-window-2-run.png")
        # a step while not debugging says why it does nothing
        app.pointer_click(app.find(TW + " .tazlo-tw-editor"))
        app.keys(["F7"])
        wait_until(lambda: (app.status() or "").startswith("Not debugging: Debug (F9)"), 10, what="why F7 does nothing")

        # F9 stops on the first line of app.f, in a tab of its own
        app.press(TW + " [data-tab='variables']")
        app.pointer_click(app.find(TW + " [data-value='n']"))
        app.keys(["F9"])
        wait_until(lambda: "Paused at app.f (function) line 8" in app.debugger_status(), 40, what="the pause on line 8")
        app.wait_for(TW + " [data-source='app.f']")
        # the editor marks the line once it has laid out the routine's text
        app.wait_for(TW + " .tazlo-pu-execution-line", 10)
        app.screenshot("test-window-3-paused.png")
        app.pointer_click(app.find(TW + " .tazlo-tw-editor"))
        # F7 steps only once the window's commands know of the pause
        wait_until(lambda: app.execute(f"return !document.querySelector(\"{TW} [data-command='programUnit.stepInto']\")?.disabled"), 10,
                   what="the step buttons")
        app.keys(["F7"])
        wait_until(lambda: "line 9" in app.debugger_status(), 20, what="F7 to line 9")
        wait_until(lambda: app.exists(TW + " [data-variable='r'] [data-value]")
                   and app.text(app.find(TW + " [data-variable='r'] [data-value]")) == "42", 10, what="r = 42")
        # an expression over the shown variables evaluates
        ev = app.find(TW + " input[placeholder='Evaluate (paused)']")
        app.pointer_click(ev)
        app.type(ev, "r * 100 + n")
        app.pointer_click(app.execute("return arguments[0].nextElementSibling", {ELEMENT: ev})[ELEMENT])
        self.assertEqual(app.wait_text(TW + " .tazlo-dbg-answer", lambda t: t != "", 15), "4221")
        app.screenshot("test-window-3b-evaluated.png")
        app.pointer_click(app.find(TW + " .tazlo-tw-editor"))
        wait_until(lambda: app.execute(f"return !document.querySelector(\"{TW} [data-command='programUnit.stepOver']\").disabled"), 10,
                   what="the step buttons")
        app.keys(["F6"])
        try:
            wait_until(lambda: "line 10" in app.debugger_status(), 20, what="F6 to line 10")
        except TimeoutError:
            app.screenshot("test-window-failed-step.png")
            raise TimeoutError(f"status {app.debugger_status()!r}, focus {app.focused()}") from None

        # Detach, then Dock from the debugger's own window
        before = set(app.window_handles())
        app.press(TW + " [data-dbg='detach']")
        handle = wait_until(lambda: list(set(app.window_handles()) - before), 20, what="the debugger window")[0]
        app.switch_to(handle)
        wait_until(lambda: app.exists("[data-variable='r']"), 20, what="the variables in the debugger window")
        app.screenshot("test-window-4-detached.png")
        try:
            app.pointer_click(app.find("[data-dbg='dock']"))
        except Exception as e:  # the window may close before the click finishes
            if "no such window" not in str(e):
                raise
        app.switch_to(main)
        wait_until(lambda: handle not in app.window_handles(), 10, what="the debugger window to close")

        # Resume runs to the end: a debug run is recorded
        app.press(TW + " [data-command='programUnit.debug']")
        wait_until(lambda: app.exists(TW + " [data-result]") and "debug run" in app.text(app.find(TW + " .tazlo-tw-result")), 30,
                   what="the debug run's result")
        self.assertEqual(app.after("@result"), "43")
        app.screenshot("test-window-5-debug-run.png")

        # Profile lists app.f with one call
        app.press(TW + " [data-command='programUnit.profile']")
        row = app.wait_for(TW + " [data-profiled='app.f']", 30)
        self.assertIn("app.f(n integer)", app.text(row))
        app.screenshot("test-window-6-profile.png")

        # Save the test, change the value, open the file again
        path = os.path.join(self.root, "app_f.tazlotest")
        app.press(TW + " [data-test='test.saveFile']")
        answer_file_dialog(path, "Save the test")
        saved = wait_until(lambda: os.path.exists(path) and json.load(open(path)), 20, what="the test file")
        self.assertEqual(saved["format"], "tazlo-test")
        self.assertEqual(saved["values"]["n"], {"value": "21", "isNull": False})
        app.press(TW + " [data-tab='variables']")
        app.pointer_click(app.find(TW + " [data-null='n']"))
        wait_until(lambda: "NULL::integer" in app.text(app.find(TW + " .tazlo-tw-editor")), 10, what="the NULL value")
        app.menu("File", "file.open", "Test…")
        answer_file_dialog(path, "Open Test")
        wait_until(lambda: app.execute(f"return document.querySelector(\"{TW} [data-value='n']\").value") == "21", 20,
                   what="the value from the file")
        wait_until(lambda: ":B1::integer" in app.text(app.find(TW + " .tazlo-tw-editor")), 10, what="the call again")
        app.screenshot("test-window-7-opened-file.png")

        # a test case: saved under its proposed name, loaded again after a change
        app.press(TW + " [data-test='test.saveCase']")
        field = app.wait_for(".tazlo-dialog input", 10)
        self.assertEqual(app.execute("return arguments[0].value", {ELEMENT: field}), "f test")
        app.keys(["Enter"])
        wait_until(lambda: app.status() == 'Test case "f test" saved', 10, what="the saved case")
        docs = os.path.join(app.settings_dir, "program-unit-tests.json")
        saved = wait_until(lambda: os.path.exists(docs) and json.load(open(docs)), 10, what="program-unit-tests.json")
        [(key, [case])] = saved.items()
        self.assertTrue(key.startswith("app.f.FUNCTION"), key)
        self.assertEqual((case["name"], case["values"]["n"]["value"]), ("f test", "21"))
        app.pointer_click(app.find(TW + " [data-null='n']"))
        wait_until(lambda: "NULL::integer" in app.text(app.find(TW + " .tazlo-tw-editor")), 10, what="the NULL value")
        app.click(app.find(TW + " [data-test='case'] option[value='']"))
        app.click(app.find(f"{TW} [data-test='case'] option[value='{case['id']}']"))
        wait_until(lambda: app.execute(f"return document.querySelector(\"{TW} [data-value='n']\").value") == "21", 20,
                   what="the value from the case")
        app.screenshot("test-window-7b-test-case.png")


    def test_date_picker_values_panels_and_close(self):
        app = self.launch()
        app.open_test_of("app.tw_next", "d date", "next")
        W = f"{TW}[data-test-unit='app.tw_next']"
        # a value typed in the date format; the calendar opens on its month and a day click writes it back
        field = app.wait_for(W + " [data-value='d']", 20)
        self.assertEqual(app.execute("return arguments[0].placeholder", {ELEMENT: field}), "YYYY-MM-DD HH24:MI:SS")
        app.pointer_click(field)
        for k in "2024-02-10 00:00:00":
            app.keys([k])
        app.pointer_click(app.find(W + " [data-pick-date='d']"))
        self.assertEqual(app.wait_text(W + " .tazlo-tw-datepicker [data-part=month]", lambda t: t != ""), "February 2024")
        app.screenshot("test-window-13-date-picker.png")
        app.pointer_click(app.find(W + " .tazlo-tw-datepicker [data-day='28']"))
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: field}) == "2024-02-28 00:00:00", 10, what="the picked date")
        self.assertFalse(app.exists(W + " .tazlo-tw-datepicker"))
        # the keyboard walks the calendar too: Right then Enter takes the next day
        app.pointer_click(app.find(W + " [data-pick-date='d']"))
        wait_until(lambda: "data-day=\"28\"" in (app.focused() or ""), 10, what="the focus on the 28th")
        app.keys(["ArrowRight"], ["Enter"])
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: field}) == "2024-02-29 00:00:00", 10, what="the 29th")

        # F8: the new value after the run is marked, and opens in full in a dialog
        app.pointer_click(app.find(W + " .tazlo-tw-editor"))
        app.keys(["F8"])
        wait_until(lambda: app.exists(W + " [data-after='@result'][data-changed]")
                   and app.text(app.find(W + " [data-after='@result']")) == "2024-03-01", 30, what="the marked return value")
        app.screenshot("test-window-14-changed-value.png")
        app.pointer_click(app.find(W + " [data-after='@result'] button"))
        text = app.wait_for(".tazlo-dialog [data-part=value-text]", 10)
        self.assertEqual(app.execute("return arguments[0].value", {ELEMENT: text}), "2024-03-01")
        self.assertTrue(app.execute("return arguments[0].readOnly", {ELEMENT: text}))
        app.screenshot("test-window-15-value-dialog.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-dialog [data-part=value-text]"), 10, what="the value dialog to close")
        # run again with the same value: nothing new to mark
        app.pointer_click(app.find(W + " .tazlo-tw-editor"))
        app.keys(["F8"])
        wait_until(lambda: app.execute(f"return document.querySelectorAll(\"{W} .tazlo-tw-result\").length") == 1
                   and not app.exists(W + " [data-after='@result'][data-changed]"), 30, what="the unmarked value of the second run")

        # the editor's own menu: Show Code of the tested function
        app.pointer_click(app.find(W + " .tazlo-tw-editor .view-lines"), button=2)
        item = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                   if app.text(i).strip().startswith("Show Code of tw_next")], 10, what="Show Code of tw_next")[0]
        labels = [app.text(i).strip() for i in app.find_all(".tazlo-context-menu [role=menuitem]")]
        for expected in ("Execute", "Debug", "Profile", "Comment / Uncomment", "Run to Cursor", "Edit the Unit"):
            self.assertTrue(any(l.startswith(expected) for l in labels), (expected, labels))
        app.screenshot("test-window-16-editor-menu.png")
        app.pointer_click(item)
        app.wait_for(W + " [data-source='app.tw_next']", 10)

        # the splitter: dragged up the panels grow; Down shrinks them; Maximise hides the editor
        splitter = app.find(W + " [data-part=splitter]")
        start = int(app.execute("return arguments[0].getAttribute('aria-valuenow')", {ELEMENT: splitter}))
        self.assertEqual(start, 45)
        app.drag(splitter, -120)
        grown = wait_until(lambda: (lambda n: n if n > start + 5 else None)(
            int(app.execute("return arguments[0].getAttribute('aria-valuenow')", {ELEMENT: splitter}))), 10, what="taller panels")
        app.pointer_click(splitter)
        app.keys(["ArrowDown"])
        wait_until(lambda: int(app.execute("return arguments[0].getAttribute('aria-valuenow')", {ELEMENT: splitter})) < grown, 10,
                   what="Down to shrink them")
        app.drag(splitter, 400)
        wait_until(lambda: app.execute("return arguments[0].getAttribute('aria-valuenow')", {ELEMENT: splitter}) == "15", 10,
                   what="the smallest share")
        app.screenshot("test-window-17-splitter.png")
        app.pointer_click(app.find(W + " [data-part=maximize]"))
        wait_until(lambda: not app.execute(f"return document.querySelector(\"{W} .tazlo-tw-editor\").offsetHeight"), 10,
                   what="the editor hidden")
        app.pointer_click(app.find(W + " [data-part=maximize]"))
        wait_until(lambda: app.execute(f"return document.querySelector(\"{W} .tazlo-tw-editor\").offsetHeight") > 0, 10,
                   what="the editor back")

        # a set-returning function's rows pop out into a large dialog
        app.keys(["Control", "F4"])
        wait_until(lambda: not any("Test tw_next" in t for t in app.tab_titles()), 10, what="the window to close")
        app.open_test_of("app.tw_days", "n integer", "days")
        D = f"{TW}[data-test-unit='app.tw_days']"
        app.pointer_click(app.wait_for(D + " [data-value='n']", 20))
        app.keys(["1"], ["2"])
        app.pointer_click(app.find(D + " .tazlo-tw-editor"))
        app.keys(["F8"])
        # the rows are drawn and the panels laid out before the click
        app.wait_text(D + " [data-after='@result']", lambda t: t == "Rows · 12 row(s)", 30)
        pop = app.wait_for(D + " [data-part=pop-out]")
        app.wait_steady("return JSON.stringify(arguments[0].getBoundingClientRect())", {ELEMENT: pop}, what="the Pop out link to keep still")
        app.pointer_click(pop)
        title = app.wait_text(".tazlo-dialog .tazlo-dialog-header", lambda t: "rows" in t)
        self.assertEqual(title, "Return value · 12 rows")
        self.assertEqual(len(app.find_all(".tazlo-dialog [data-part=popout] tbody tr")), 12)
        width = app.execute("return document.querySelector('.tazlo-dialog').offsetWidth / innerWidth")
        self.assertGreater(width, 0.9)
        app.screenshot("test-window-18-pop-out.png")
        app.answer("Close")
        wait_until(lambda: not app.exists(".tazlo-dialog [data-part=popout]"), 10, what="the pop-out to close")
        app.keys(["Control", "F4"])
        wait_until(lambda: not any("Test tw_days" in t for t in app.tab_titles()), 10, what="the window to close")

        # a blank window's script typed and never saved: closing asks, Cancel keeps it, Discard closes
        app.menu("File", "file.new", "Test Window")
        blank = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                    if app.text(o).startswith("Blank Test Window")], 20, what="Blank Test Window")[0]
        app.pointer_click(blank)
        B = f"{TW}[data-test-unit='']"
        lines = app.wait_for(B + " .tazlo-tw-editor .view-lines", 20)
        # a click while the picker still goes, or while the window is still
        # laid out (its session's line comes in), lands beside the editor
        wait_until(lambda: not app.exists(".tazlo-pick-overlay"), 10, what="the picker to go")
        app.press_until(lambda: lines, lambda: app.execute(
            "return !!document.activeElement?.closest(arguments[0])", B + " .tazlo-tw-editor"), "the editor focused")
        app.keys(["Control", "End"], ["Enter"])
        for k in "select 1;":
            app.keys([k])
        wait_until(lambda: "select 1;" in app.text(lines).replace("\xa0", " "), 10, what="the typed script")
        app.keys(["Control", "F4"])
        wait_until(lambda: (app.question() or "").startswith("The test script is not saved."), 10, what="the close question")
        app.screenshot("test-window-19-close-question.png")
        app.answer("Cancel")
        wait_until(lambda: not app.exists(".tazlo-overlay [role=dialog]"), 10, what="the question to go")
        self.assertTrue(any(t.startswith("Test Script") for t in app.tab_titles()))
        app.pointer_click(app.find(B + " .tazlo-tw-editor .view-lines"))
        app.keys(["Control", "F4"])
        wait_until(lambda: (app.question() or "").startswith("The test script is not saved."), 10, what="the close question again")
        app.answer("Discard")
        wait_until(lambda: not any(t.startswith("Test Script") for t in app.tab_titles()), 10, what="the blank window to close")

    def test_every_refcursor_result_has_rows_and_a_pop_out(self):
        app = self.launch()
        # routine, its signature in the list, search text, n, each cursor: (key, section title, rows), debugged too
        cases = [
            ("app.tw_two_cursors", "n integer, OUT evens refcursor, OUT odds refcursor", "two_cursors", "7", [("evens", "evens", 3), ("odds", "odds", 4)], False),
            ("app.tw_cursor", "n integer", "tw_cursor", "5", [("@result", "Return value", 5)], True),
        ]
        for routine, signature, search, n, cursors, debugged in cases:
            app.open_test_of(routine, signature, search)
            W = f"{TW}[data-test-unit='{routine}']"
            app.pointer_click(app.wait_for(W + " [data-value='n']", 20))
            app.keys([n])
            app.pointer_click(app.find(W + " .tazlo-tw-editor"))
            app.keys(["F8"])
            for key, title, count in cursors:
                app.wait_text(f"{W} [data-after='{key}']", lambda t, c=count: t == f"Rows · {c} row(s)", 30)
            app.wait_frame()
            app.screenshot(f"test-window-20-cursors-{search}.png")
            for key, title, count in cursors:
                # the Rows button brings the cursor's own section into view, its Pop out shows them large
                app.pointer_click(app.find(f"{W} [data-rows='{key}']"))
                section = f"{W} [data-cursor='{key}']"
                wait_until(lambda: app.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                               "const p = document.querySelector(arguments[0]).closest('.tazlo-tw-window').getBoundingClientRect();"
                                               "return r.top >= p.top && r.top < p.bottom", section), 10, what=f"the rows of {key} in view")
                self.assertEqual(len(app.find_all(section + " tbody tr")), count)
                pop = app.find(section + " [data-part=pop-out]")
                app.wait_steady("return JSON.stringify(arguments[0].getBoundingClientRect())", {ELEMENT: pop}, what="the Pop out link to keep still")
                app.pointer_click(pop)
                self.assertEqual(app.wait_text(".tazlo-dialog .tazlo-dialog-header", lambda t: "rows" in t), f"{title} · {count} rows")
                self.assertEqual(len(app.find_all(".tazlo-dialog [data-part=popout] tbody tr")), count)
                app.screenshot(f"test-window-21-pop-out-{search}-{key.strip('@')}.png")
                app.answer("Close")
                wait_until(lambda: not app.exists(".tazlo-dialog [data-part=popout]"), 10, what="the pop-out to close")
            if debugged:
                # a debugged call's cursors are read as a run's: F9 stops in the routine, Resume ends the run
                app.pointer_click(app.find(W + " .tazlo-tw-editor"))
                app.keys(["F9"])
                wait_until(lambda: "Paused at" in app.debugger_status(), 40, what="the pause in the routine")
                app.press(W + " [data-command='programUnit.debug']")
                wait_until(lambda: "debug run" in app.text(app.find(W + " .tazlo-tw-result")), 30, what="the debug run's result")
                for key, title, count in cursors:
                    app.wait_text(f"{W} [data-after='{key}']", lambda t, c=count: t == f"Rows · {c} row(s)", 30)
                    self.assertEqual(len(app.find_all(f"{W} [data-cursor='{key}'] tbody tr")), count)
                app.screenshot(f"test-window-22-debugged-cursors-{search}.png")
            app.keys(["Control", "F4"])
            wait_until(lambda: not any(f"Test {routine.split('.')[1]}" in t for t in app.tab_titles()), 10, what="the window to close")

    def open_test_window(self, connection_id, routine="app.f"):
        app = self.launch(connect=False)
        app.connect_saved(f"[data-connection-id='{connection_id}']")
        app.menu("File", "file.new", "Test Window")
        app.type(app.wait_for(".tazlo-pick-overlay input", 20), routine)
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith(f"{routine}(n integer)")], 10, what=f"{routine} in the list")[0]
        app.pointer_click(option)
        app.pointer_click(app.wait_for(TW + " [data-value='n']", 20))
        app.keys(["5"])
        return app

    def test_profile_as_plain_role(self):
        # the role may not switch the statistics on: the Profiler says why
        app = self.open_test_window(PLAIN_ID)
        app.press(TW + " [data-tab='profile']")
        alert = app.wait_for(TW + " [data-part=profiler-refusal]", 20)
        self.assertEqual(app.text(alert), REFUSAL)
        app.screenshot("test-window-10-profile-refused.png")
        app.stop(True)

        # set for the database, a plain role profiles without a SET of its own; with auto-commit off
        # the transaction the profile began ends there, as the function changed nothing
        psql(f"alter database {PLAIN_DB} set track_functions = 'pl'")
        app = self.open_test_window(PLAIN_ID)
        app.press(TW + " [data-command='programUnit.profile']")
        row = app.wait_for(TW + " [data-profiled='app.f']", 30)
        self.assertIn("app.f(n integer)", app.text(row))
        self.assertEqual(app.text(app.find(TW + " [data-profiled='app.f'] td:nth-child(2)")), "1")
        self.assertNotIn("uncommitted changes", app.text(app.find(TW + " .tazlo-tw-result")))
        self.assertNotIn("Uncommitted", app.text(app.find(TW + " .tazlo-tw-header")))
        self.assertEqual(psql(f"select count(*) from pg_stat_activity where usename = '{PLAIN_ROLE}' and state = 'idle in transaction'"), "0")
        app.screenshot("test-window-11-profile-plain-role.png")

    def test_profile_that_writes_then_roll_back(self):
        # auto-commit is off: the profile's insert stays open until Roll back, and the mark follows it
        app = self.open_test_window(PROFILE_ID, "app.tw_write")
        header = TW + " .tazlo-tw-header"
        app.press(TW + " [data-command='programUnit.profile']")
        app.wait_for(TW + " [data-profiled='app.tw_write']", 30)
        wait_until(lambda: "Uncommitted" in app.text(app.find(header)), 10, what="the Uncommitted mark")
        app.pointer_click(app.find(TW + " [data-command='editor.rollback']"))

        def rolled_back():
            for b in app.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button"):
                if app.text(b).strip() == "Roll back":
                    app.pointer_click(b)
                    return False
            return "Uncommitted" not in app.text(app.find(header))
        wait_until(rolled_back, 20, what="the mark to go after Roll back")
        self.assertEqual(psql("select count(*) from app.tw_rows"), "0")
        app.screenshot("test-window-12-rolled-back.png")

        # a switch of the connection has nothing left to ask about
        app.menu("File", "file.connections", "Connection Manager")
        app.pointer_click(app.wait_for(f"[data-connection-id='{PLAIN_ID}']", 20))
        app.pointer_click(app.find("[data-action='connect']"))

        def settled():
            if "uncommitted" in " ".join(app.text(d) for d in app.find_all(".tazlo-overlay .tazlo-dialog")):
                return "asked"
            return "switched" if app.status() == "Connected to E2E Test Window plain role" else None
        self.assertEqual(wait_until(settled, 30, what="the switch"), "switched")
        app.screenshot("test-window-13-switched.png")

    def test_pgtap_run_tests(self):
        # the user's own schema is the current one: the tests live there, the dying routine elsewhere
        psql("create extension if not exists pgtap")
        psql("""create schema if not exists postgres; create schema if not exists other;
create or replace function other.boom() returns integer language plpgsql as $b$
begin
  raise exception 'boom';
end;
$b$;
create or replace function postgres.add1(n integer) returns integer language sql as $b$ select n + 1 $b$;
create or replace function postgres.test_a_pass() returns setof text language plpgsql as $b$
begin
  return next ok(true, 'passes');
end;
$b$;
create or replace function postgres.test_b_fail() returns setof text language plpgsql as $b$
begin
  return next is(1, 2, 'one is two');
end;
$b$;
create or replace function postgres.test_c_skip() returns setof text language plpgsql as $b$
begin
  return next skip('not today');
end;
$b$;
create or replace function postgres.test_d_die() returns setof text language plpgsql as $b$
begin
  return next ok(true, 'before');
  perform other.boom();
end;
$b$;
create schema if not exists "Odd's Tests";
create or replace function "Odd's Tests".test_elsewhere() returns setof text language plpgsql as $b$
begin
  return next ok(true, 'elsewhere');
end;
$b$;""")
        self.addCleanup(psql, "drop schema if exists postgres cascade; drop schema if exists other cascade;"
                              " drop schema if exists \"Odd's Tests\" cascade")
        app = self.launch()

        # tests in another schema as well: the schema is chosen first
        app.menu("Tools", "tools.unitTests", "Run Tests")
        odd = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                  if app.text(o).startswith("Odd's Tests")], 20, what="the other schema")[0]
        self.assertIn("1 test function", app.text(odd))
        app.screenshot("test-window-pgtap-schemas.png")
        app.pointer_click(odd)
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("test_elsewhere")], 20, what="the other schema's test")[0]
        app.pointer_click(option)
        counts = app.wait_for(".tazlo-ut-window [data-part=counts]", 30)
        wait_until(lambda: app.text(counts) == "1 passed · 0 failed · 0 errors · 0 skipped", 30, what="the other schema's run")

        app.menu("Tools", "tools.unitTests", "Run Tests")
        mine = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                   if app.text(o).startswith("postgres (current schema)")], 20, what="the current schema")[0]
        app.pointer_click(mine)
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("All tests of postgres")], 20, what="All tests of postgres")[0]
        self.assertIn("4 test function(s)", app.text(option))
        app.pointer_click(option)
        # the results window shown (the other schema's stays behind it)
        shown = ("const w = [...document.querySelectorAll('.tazlo-ut-window')].find(e => e.offsetParent !== null);"
                 "const e = w && w.querySelector(arguments[0]); return e ? e.textContent : null;")
        wait_until(lambda: app.execute(shown, "[data-part=counts]") not in (None, "1 passed · 0 failed · 0 errors · 0 skipped"), 30,
                   what="the results of postgres")
        try:
            self.assertEqual(app.execute(shown, "[data-part=counts]"), "1 passed · 1 failed · 1 errors · 1 skipped")
        except AssertionError:
            app.screenshot("test-window-failed-pgtap.png")
            raise
        self.assertEqual(app.execute(shown, "[data-part=summary]"), "2 tests failing")
        app.screenshot("test-window-8-pgtap.png")

        # the error names other.boom: Open lands on its raise line
        app.press(".tazlo-ut-window [data-open-place^='other.boom()']")
        app.wait_for(".tazlo-pu-window[data-unit='other.boom']", 20)
        # pg_get_functiondef puts the raise on line 6; PL/pgSQL counted 3 from the body
        wait_until(lambda: app.execute("const n = document.querySelector('.tazlo-pu-window .line-numbers.active-line-number');"
                                       "return n ? n.textContent.trim() : null;") == "6", 20, what="the caret on line 6")
        app.screenshot("test-window-9-pgtap-open.png")

        # Create Test Function… writes the skeleton for add1 into a new SQL window
        app.menu("Tools", "tools.unitTests", "Create Test Function")
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("add1")], 20, what="add1 in the list")[0]
        self.assertIn("test_add1", app.text(option))
        app.pointer_click(option)
        wait_until(lambda: app.status() == "Test function for add1: complete it and run the script, then Run Tests", 20,
                   what="the skeleton's status")
        wait_until(lambda: any("CREATE OR REPLACE FUNCTION postgres.test_add1() RETURNS SETOF text" in app.text(e)
                               for e in app.find_all(".monaco-editor .view-lines")), 20, what="the skeleton")
        app.screenshot("test-window-12-pgtap-skeleton.png")


if __name__ == "__main__":
    unittest.main()
