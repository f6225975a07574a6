"""End-to-end: in a Program Unit window, Ctrl+Alt+I on a called routine's
name opens that routine; "Test {NAME}…" of the editor menu opens the Test
Window; F9 opens the Test Window and waits there for the argument values
instead of debugging at once with NULLs."""
import json
import os
import signal
import unittest

from fixture import ProfileCase, psql
from webdriver import wait_until
from program_unit_test import Ide as UnitIde
from sql_files_test import Files, program_pid
from sql_window_test import Ide as SqlIde

PROFILE_ID = "e2e-pu-commands"
SCHEMA = "e2e_puc"
BODY = """
declare
  r integer := 0;
begin
  for i in 1..n loop
    r := r + e2e_puc.helper
      (i);
  end loop;
  return r;
end;
"""
FUNCTIONS = (f"create schema if not exists {SCHEMA};"
             f" create or replace function {SCHEMA}.helper(n integer) returns integer language plpgsql as $b$ begin return n * 2; end $b$;"
             f" create or replace function {SCHEMA}.caller(n integer) returns integer language plpgsql as $body${BODY}$body$")
SHOWN_UNIT = "[...document.querySelectorAll('.tazlo-pu-window')].find(e => e.offsetParent !== null)"


class Ide(UnitIde):
    settings = Files.settings
    dialog_text = Files.dialog_text
    answer = SqlIde.answer

    def shown_header(self):
        return self.execute(f"const w = {SHOWN_UNIT}; return w ? w.querySelector('.tazlo-pu-header').textContent : null;")

    def status(self):
        return self.execute("const s = document.querySelector('[data-testid=status-text]'); return s ? s.textContent : '';")

    def word_box(self, line, word):
        """The viewport box of a word on a line of the shown unit's editor."""
        return self.execute(
            f"const w = {SHOWN_UNIT}; const ed = w.querySelector('.monaco-editor');"
            "const lines = [...ed.querySelectorAll('.view-lines .view-line')];"
            "const el = lines.find(l => parseFloat(l.style.top) === (arguments[0] - 1) * parseFloat(lines[0].style.height));"
            "if (!el) return null;"
            "const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);"
            "for (let n = walk.nextNode(); n; n = walk.nextNode()) { const i = n.textContent.indexOf(arguments[1]);"
            " if (i < 0) continue; const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + arguments[1].length);"
            " const b = r.getBoundingClientRect(); return {x: b.x, y: b.y, w: b.width, h: b.height}; }"
            "return null;", line, word)


class ProgramUnitCommandsTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E Program Unit Commands"
    folder_prefix = "tazlo-e2e-puc-"

    @classmethod
    def prepare(cls):
        psql("create extension if not exists pldbgapi")
        psql(FUNCTIONS)

    @classmethod
    def cleanup(cls):
        psql(f"drop schema if exists {SCHEMA} cascade")

    def open_unit(self, app, name):
        app.open_program_unit_list(f"{SCHEMA}.{name}")
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith(f"{SCHEMA}.{name}(n integer)")], 10, what=f"{name} in the list")[0]
        app.pointer_click(option)
        wait_until(lambda: f"{SCHEMA}.{name}" in (app.shown_header() or ""), 20, what=f"the window of {name}")
        wait_until(lambda: app.word_box(9 if name == "caller" else 1, "helper" if name == "caller" else name), 20, what="the definition")

    def test_go_to_implementation_test_member_and_f9(self):
        app = self.launch()
        self.open_unit(app, "caller")

        # F9: the Test Window opens and waits for the value of n
        box = wait_until(lambda: app.word_box(9, "helper"), 10, what="the call to helper on line 9")
        app.pointer_click_at(int(box["x"] + box["w"] - 1), int(box["y"] + box["h"] / 2))
        app.keys(["F9"])
        wait_until(lambda: app.exists(".tazlo-test-window, [data-window-kind=plsqlTest]") or "Test caller" in app.execute("return document.body.innerText"),
                   20, what="the Test Window")
        wait_until(lambda: "Enter the parameter values in the Test Window, then press Debug (F9)." in app.status(), 10, what="the request for values")
        self.assertNotIn("Debugging completed", app.execute("return document.body.innerText"))
        app.wait_frame()
        app.screenshot("program-unit-commands-1-f9-waits-for-values.png")

        # Ctrl+P in the unit's window: its text goes to the print frame, escaped, without scripts
        app.execute("window.__printed = null; document.addEventListener('load', (e) => {"
                    " const f = e.target; if (f.tagName !== 'IFRAME') return;"
                    " window.__printed = {html: f.contentDocument.documentElement.outerHTML, sandbox: f.getAttribute('sandbox')};"
                    " f.contentWindow.print = () => {}; }, true);")

        # back to the caller; Ctrl+Alt+I on the called name opens the helper
        wid = app.execute("const t = [...document.querySelectorAll('[data-window-tab]')]"
                          ".find(e => e.textContent.includes('caller') && !e.textContent.includes('Test'));"
                          "return t ? t.dataset.windowTab : null;")
        app.pointer_click(app.find(f"[data-window-tab='{wid}']"))
        wait_until(lambda: f"{SCHEMA}.caller" in (app.shown_header() or ""), 10, what="the caller shown again")
        box = wait_until(lambda: app.word_box(9, "helper"), 10, what="the call to helper on line 9")
        app.pointer_click_at(int(box["x"] + box["w"] - 1), int(box["y"] + box["h"] / 2))
        app.keys(["Control", "p"])
        printed = wait_until(lambda: app.execute("return window.__printed"), 20, what="the printed unit")
        self.assertNotIn("allow-scripts", printed["sandbox"])
        self.assertIn("r := r + e2e_puc.helper", printed["html"])
        self.assertIn(f"<h1>{SCHEMA}.caller</h1>", printed["html"])
        box = wait_until(lambda: app.word_box(9, "helper"), 10, what="the call")
        app.pointer_click_at(int(box["x"] + box["w"] - 1), int(box["y"] + box["h"] / 2))
        app.keys(["Control", "Alt", "i"])
        wait_until(lambda: f"{SCHEMA}.helper" in (app.shown_header() or ""), 20, what="the helper's window")
        app.wait_frame()
        app.screenshot("program-unit-commands-2-go-to-implementation.png")

        # the editor menu on the routine's own name: Test HELPER…
        box = wait_until(lambda: app.word_box(1, "helper"), 20, what="the helper's name")
        app.pointer_click_at(int(box["x"] + 2), int(box["y"] + box["h"] / 2))
        app.pointer_click_at(int(box["x"] + 2), int(box["y"] + box["h"] / 2), button=2)
        item = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                   if app.text(i).strip().startswith("Test HELPER")], 10, what="Test HELPER…")[0]
        app.pointer_click(item)
        wait_until(lambda: "Test helper" in app.execute("return [...document.querySelectorAll('[data-window-tab]')].map(t => t.textContent).join('|')"),
                   20, what="the helper's Test Window")
        app.wait_frame()
        app.screenshot("program-unit-commands-3-test-member.png")

    def test_f9_compiles_the_units_edit_first_when_asked(self):
        app = self.launch()
        self.open_unit(app, "caller")
        app.replace_line(6, "r integer := 5;")
        box = wait_until(lambda: app.word_box(9, "helper"), 10, what="the call to helper on line 9")
        app.pointer_click_at(int(box["x"] + box["w"] - 1), int(box["y"] + box["h"] / 2))
        app.keys(["F9"])
        tw = ".tazlo-tw-window"
        field = app.wait_for(tw + " [data-value='n']", 20)
        app.pointer_click(field)
        app.keys(["3"])
        app.keys(["F9"])
        wait_until(lambda: "has changes that are not in the database. Compile them before debugging?" in (app.dialog_text() or ""), 20,
                   what="the question")
        app.wait_frame()
        app.screenshot("program-unit-commands-6-compile-before-debug.png")
        app.answer("Compile")
        # compiled (for debugging) in the unit's own session, whose transaction stays open until committed
        wait_until(lambda: app.status() == f"{SCHEMA}.caller: compiled successfully", 30, what="the compile")

    def test_recovered_unit_edit_after_kill_9(self):
        app = self.launch()
        self.addCleanup(app.stop, True)
        self.open_unit(app, "caller")
        # an edit that is never compiled; the snapshot keeps it 1.5 s after the last key
        app.replace_line(6, "r integer := 42;")
        wait_until(lambda: "r integer := 42;" in (app.settings("recovery.json") or ""), 15, what="the snapshot with the edit")
        units = json.loads(app.settings("recovery.json"))["programUnits"]
        self.assertEqual([(u["owner"], u["name"], u["type"]) for u in units], [(SCHEMA, "caller", "FUNCTION")])
        pid = program_pid(app)
        self.assertIsNotNone(pid, "the program's process")
        os.kill(pid, signal.SIGKILL)
        self.assertEqual(app.exit_status(10), 137)
        app.stop(keep=True, session_files=True)

        again = Ide(folder=self.root)
        again.start()
        self.addCleanup(again.stop)
        wait_until(lambda: "program unit has edits that were not compiled" in (again.dialog_text() or ""), 30, what="the question")
        self.assertIn(f"• {SCHEMA}.caller", again.dialog_text())
        again.wait_frame()
        again.screenshot("program-unit-commands-4-recovery-question.png")
        again.answer("Reopen with edits")
        again.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        try:
            wait_until(lambda: "report this to the maker" in (again.dialog_text() or ""), 5, what="the report offer")
            again.answer("Not now")
        except TimeoutError:
            pass
        wait_until(lambda: f"{SCHEMA}.caller" in (again.shown_header() or ""), 30, what="the unit reopened")
        wait_until(lambda: again.line_text(6) == "  r integer := 42;", 30, what="the recovered edit")
        wait_until(lambda: "Not in database" in (again.shown_header() or ""), 10, what="the unit marked as not compiled")
        # the database still has the old text
        self.assertNotIn("42", psql(f"select prosrc from pg_proc where proname = 'caller' and pronamespace = '{SCHEMA}'::regnamespace"))
        again.wait_frame()
        again.screenshot("program-unit-commands-5-recovered-edit.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
