"""End-to-end: schema-aware completion in the SQL window of the real
executable against the fixture cluster, typed with real keys and pointer:
tables after FROM, an alias's columns with key marks, all columns and
Ctrl+click ticked columns of a select list, a join condition from the
foreign key, an alias for a table, parameter hints of a built-in, hover of a
column, a table created (and committed) in the window offered at once, the
outline with Ctrl+Shift+O, and a user snippet added in the Preferences
dialog expanded on Ctrl+Space."""
import unittest

from fixture import ProfileCase, env, psql
from sql_window_test import Ide
from webdriver import ELEMENT, hold, slowdown, wait_until

PROFILE_ID = "e2e-completion"
DEPT = "tazlo_e2e_cdept"
EMP = "tazlo_e2e_cemp"


class Completion(Ide):
    def suggestions(self):
        return self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "const s = w && w.querySelector('.suggest-widget.visible');"
            "if (!s) return [];"
            "return [...s.querySelectorAll('.monaco-list-row')].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))"
            ".map(r => (r.querySelector('.label-name') || r).textContent);")

    def wait_suggestions(self, accept, what, timeout=15):
        return wait_until(lambda: (lambda s: s if s and accept(s) else None)(self.suggestions()), timeout, what=what)

    def wait_fixture_tables(self):
        """Types a FROM of the fixture's prefix until the dictionary (read on
        connect) offers both fixture tables; answers the list."""
        def offered():
            self.replace_text("select * from tazlo_e2e_c")
            try:
                return self.wait_suggestions(lambda s: DEPT in s and EMP in s, "the fixture's tables", timeout=3)
            except TimeoutError:
                return None
        return wait_until(offered, 40, what="the table suggestions")

    def word_point(self, word):
        """The viewport point in the middle of a word of the shown editor's text."""
        return wait_until(lambda: self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "for (const line of w.querySelectorAll('.view-line')) {"
            " const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);"
            " for (let n = walker.nextNode(); n; n = walker.nextNode()) {"
            "  const i = n.textContent.indexOf(arguments[0]); if (i < 0) continue;"
            "  const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + arguments[0].length);"
            "  const b = r.getBoundingClientRect(); return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)]; } }"
            "return null;", word), 10, what=f"the word {word}")

    def hover_at(self, x, y):
        """A real pointer move to a viewport point, as a person hovering there."""
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                   "actions": [{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x - 40, "y": y + 40},
                                                               {"type": "pointerMove", "duration": 200, "origin": "viewport", "x": x, "y": y}]}]})
        self.cmd("DELETE", "/actions")

    def type_lines(self, lines):
        """Types lines with Escape before each Enter, so that Enter never accepts a suggestion."""
        area = self.editor_input()
        self.click(self.find(self.active_window() + " .monaco-editor .view-lines"))
        self.keys(["Control", "a"], ["Delete"])
        for n, line in enumerate(lines):
            if n:
                self.keys(["Escape"], ["Enter"])
            self.type(area, line)
        wait_until(lambda: self.model_text() == "\n".join(lines), 10, what="the typed lines")

    def suggestion_row(self, label):
        return wait_until(lambda: self.execute(
            "const s = document.querySelector('.suggest-widget.visible');"
            "return s ? [...s.querySelectorAll('.monaco-list-row')].find(r => (r.querySelector('.label-name') || r).textContent.trim() === arguments[0]) || null : null;",
            label), 10, what=f"the suggestion {label}")

    def ctrl_click(self, element):
        """A real Ctrl+click: the key held while the pointer presses and releases."""
        if isinstance(element, dict):
            element = element[ELEMENT]
        self.execute("arguments[0].scrollIntoView({block: 'nearest'});", {ELEMENT: element})
        r = self.rect(element)
        x, y = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        self.cmd("POST", "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue009"}, {"type": "pause", "duration": 0},
                                                          {"type": "pause", "duration": 0}, {"type": "pause", "duration": 0},
                                                          {"type": "keyUp", "value": "\ue009"}]},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pause", "duration": 0}, {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}, {"type": "pause", "duration": 0}]}]})
        self.cmd("DELETE", "/actions")

    def hints(self):
        return self.execute(
            "const h = document.querySelector('.parameter-hints-widget.visible');"
            "return h ? h.textContent : null;")


class CompletionTest(ProfileCase):
    app_class = Completion
    profile_id = PROFILE_ID
    profile_name = "E2E Completion"
    folder_prefix = "tazlo-e2e-completion-"

    @classmethod
    def prepare(cls):
        psql(f"drop table if exists {EMP}; drop table if exists {DEPT}; drop table if exists tazlo_e2e_cnew;"
             f"create table {DEPT} (deptno int primary key, dname text not null);"
             f"create table {EMP} (empno int primary key, ename text, deptno int references {DEPT}(deptno))")

    @classmethod
    def cleanup(cls):
        psql(f"drop table if exists {EMP}; drop table if exists {DEPT}; drop table if exists tazlo_e2e_cnew")

    def test_a_new_user_completes_tables_columns_joins_and_sees_hints(self):
        app = self.launch()
        app.keys(["Control", "n"])
        area = app.editor_input()

        # tables after FROM, from the dictionary read on connect
        offered = app.wait_fixture_tables()
        self.assertEqual(offered[:2], [DEPT, EMP])
        app.screenshot("completion-1-tables-after-from.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text() == f"select * from {DEPT}", 10, what="the accepted table name")

        # an alias's columns, in table order, with their key marks
        app.replace_text(f"select * from {EMP} e where e.")
        cols = app.wait_suggestions(lambda s: "ename" in s, "the alias's columns")
        self.assertEqual([c for c in cols if c in ("empno", "ename", "deptno")], ["empno", "ename", "deptno"])
        app.screenshot("completion-2-alias-columns.png")
        # the sort switch leads the list, yet Enter takes the first column
        app.keys(["Enter"])
        wait_until(lambda: app.model_text() == f"select * from {EMP} e where e.empno", 10, what="Enter inserting the first column")
        app.replace_text(f"select * from {EMP} e where e.")
        app.wait_suggestions(lambda s: "ename" in s, "the alias's columns again")
        app.type(area, "en")
        app.wait_suggestions(lambda s: s[0] == "ename", "ename first")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text() == f"select * from {EMP} e where e.ename", 10, what="the accepted column")

        # a select list over the alias offers all columns at once
        app.keys(["End"])
        app.replace_text(f"select * from {EMP} e")
        app.keys(["Home"])
        for _ in range(len("select ")):
            app.keys(["ArrowRight"])
        app.keys(["Shift", "ArrowRight"])
        app.type(area, "e.")
        app.wait_suggestions(lambda s: s[0] == "* All columns", "* All columns first")
        app.screenshot("completion-3-all-columns.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text().startswith("select e.empno,"), 10, what="all columns inserted")
        self.assertIn("e.deptno", app.model_text())

        # Ctrl+click ticks columns; Enter inserts them in tick order
        app.replace_text(f"select * from {EMP} e")
        app.keys(["Home"])
        for _ in range(len("select ")):
            app.keys(["ArrowRight"])
        app.keys(["Shift", "ArrowRight"])
        app.type(area, "e.")
        app.wait_suggestions(lambda s: "deptno" in s, "the column list")
        app.ctrl_click(app.suggestion_row("deptno"))
        app.ctrl_click(app.suggestion_row("empno"))
        wait_until(lambda: app.execute("return document.querySelectorAll('.suggest-widget .tazlo-suggest-picked').length") == 2, 5,
                   what="two ticked rows")
        app.screenshot("completion-3b-ticked-columns.png")
        app.keys(["Enter"])
        wait_until(lambda: app.model_text().startswith("select e.deptno,\n       e.empno from"), 10, what="the ticked columns inserted")

        # the join condition from the foreign key
        app.replace_text(f"select * from {EMP} e join {DEPT} d on")
        app.type(area, " ")
        joins = app.wait_suggestions(lambda s: any("d.deptno = e.deptno" in x for x in s), "the join condition")
        self.assertEqual(joins[0], "d.deptno = e.deptno")
        app.screenshot("completion-4-join-condition.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text().endswith("on d.deptno = e.deptno"), 10, what="the accepted join")

        # an alias for a table just named
        app.replace_text(f"select * from {EMP}")
        app.type(area, " ")
        app.wait_suggestions(lambda s: s == ["tec"], "the alias suggestion")
        app.screenshot("completion-5-alias.png")

        # parameter hints of a built-in
        app.keys(["Escape"])
        app.replace_text("select round")
        app.type(area, "(")
        hint = wait_until(app.hints, 10, what="the parameter hints")
        self.assertIn("FUNCTION ROUND", hint)
        app.type(area, "1.5, ")
        wait_until(lambda: "2/2" in (app.hints() or "") or "s integer" in (app.hints() or ""), 10, what="the second overload active")
        app.screenshot("completion-6-round-hints.png")
        app.keys(["Escape"])

        # hover over a column written through its alias: its type and nullability
        app.replace_text(f"select e.ename from {EMP} e")
        app.keys(["Escape"])
        shown_hover = lambda: app.execute(
            "const h = [...document.querySelectorAll('.monaco-hover')].find(e => e.offsetParent !== null && e.textContent.includes('column'));"
            "return h ? h.textContent : null;")

        def hovered():
            h = shown_hover()
            if not h:
                # on a busy machine a completion list asked for by the last key can open over
                # the pointer's rest and take the hover: it is closed, and the pointer rests again
                app.keys(["Escape"])
                app.hover_at(*app.word_point("ename"))
            return h
        app.hover_at(*app.word_point("ename"))
        hover = wait_until(hovered, 20, interval=1.5 * slowdown(), what="the hover")
        self.assertIn(f"{EMP}.ename", hover)
        self.assertIn("nullable", hover)
        app.screenshot("completion-7-hover-column.png")

        # DDL run in the window: the new table is offered at once
        app.replace_text("create table tazlo_e2e_cnew (x int)")
        app.keys(["Escape"])
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.part("state") == "Completed", 20, what="the CREATE TABLE")
        # auto-commit is off: the dictionary's sessions see the table after the commit
        app.keys(["F10"])
        app.replace_text("select * from tazlo_e2e_cn")
        app.wait_suggestions(lambda s: "tazlo_e2e_cnew" in s, "the new table after DDL", timeout=20)
        app.screenshot("completion-8-after-ddl.png")
        app.keys(["Escape"])

        # the outline: a statement named by --@name, with Ctrl+Shift+O
        app.type_lines(["--@name Load employees", f"select * from {EMP};"])
        app.keys(["Escape"], ["Control", "Shift", "o"])
        try:
            outline = wait_until(lambda: app.execute(
                "const q = [...document.querySelectorAll('.quick-input-widget')].find(e => e.offsetParent !== null);"
                "return q ? q.textContent : null;"), 10, what="the outline")
        except TimeoutError:
            app.screenshot("completion-debug-outline.png")
            print("status:", app.status(), app.execute("return [...document.querySelectorAll('.quick-input-widget')].map(e => e.outerHTML.slice(0, 300))"))
            raise
        self.assertIn("Load employees", outline)
        app.screenshot("completion-9-outline.png")
        app.keys(["Escape"])

    def test_escape_right_after_typing_leaves_no_list(self):
        app = self.launch()
        app.keys(["Control", "n"])
        area = app.editor_input()
        # the dictionary is there: the list for this text does come
        app.wait_fixture_tables()
        app.close_suggestions()
        # typed fast and Escape at once: the list asked for by the last key never opens
        for attempt in range(3):
            app.replace_text("select * from tazlo_e2e")
            app.close_suggestions()
            app.type(area, "_c\ue00c")
            wait_until(lambda: app.model_text() == "select * from tazlo_e2e_c", 10, what="the typed text")
            hold(1.5, "a late list would open meanwhile")
            self.assertFalse(app.find_all(app.active_window() + " .monaco-editor .suggest-widget.visible"), attempt)
        app.screenshot("completion-escape-no-late-list.png")

    def test_a_run_closes_the_list_and_drops_one_on_its_way(self):
        app = self.launch()
        app.keys(["Control", "n"])
        area = app.editor_input()
        shown = app.active_window() + " .monaco-editor .suggest-widget.visible"
        # an open list: Ctrl+Enter runs the statement and the list goes
        app.wait_fixture_tables()
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.part("state") == "Failed", 30, what="the run's end")
        wait_until(lambda: not app.find_all(shown), 5, what="the list to close")
        # typed fast and run at once: the list asked for by the last key never opens over the run
        for attempt in range(3):
            app.replace_text(f"select *, {attempt} as run_{attempt} from tazlo_e2e")
            app.close_suggestions()
            app.type(area, "_cdept\ue009\ue007\ue000")
            app.wait_for(f"{app.active_window()} .tg-hcell[data-col='run_{attempt}']", 30)
            hold(1.5, "a late list would open meanwhile")
            self.assertFalse(app.find_all(shown), attempt)
        app.screenshot("completion-run-closes-list.png")

    def test_a_user_snippet_from_the_preferences_expands_on_ctrl_space(self):
        app = self.launch()
        app.pointer_click(app.find("[data-stage=app]"), 5, 5)
        app.keys(["Control", ","])
        app.wait_for(".tazlo-prefs-overlay [role=dialog]", 10)
        category = "[data-tree-category='completion']"
        if app.execute("return document.querySelector(arguments[0]).getAttribute('aria-expanded')", category) != "true":
            app.pointer_click(app.find(category))
        app.pointer_click(app.wait_for("[data-tree-page='completion.snippets']"))
        wait_until(lambda: app.execute("const p = document.querySelector('.tazlo-preferences-page');"
                                       "return p && p.dataset.page") == "completion.snippets", 10, what="the Snippets page")
        try:
            app.wait_for(".tazlo-snippets-panel")
        except TimeoutError:
            app.screenshot("completion-debug-snippets.png")
            raise
        buttons = app.find_all(".tazlo-snippets-buttons button")
        app.pointer_click(buttons[0])
        prefix = app.wait_for(".tazlo-snippets-editor input")
        app.fill(prefix, "topn")
        body = app.find(".tazlo-snippets-editor textarea")
        app.clear(body)
        app.type(body, "SELECT * FROM ${table} LIMIT 10;")
        app.screenshot("completion-10-snippet-preferences.png")
        app.pointer_click(app.find(".tazlo-prefs-overlay [data-action='ok']"))
        wait_until(lambda: not app.exists(".tazlo-prefs-overlay"), 10, what="the dialog to close")

        app.keys(["Control", "n"])
        area = app.editor_input()
        app.replace_text("top")
        app.keys(["Control", "Space"])
        app.wait_suggestions(lambda s: "topn" in s, "the snippet on Ctrl+Space")
        app.screenshot("completion-11-snippet-offered.png")
        app.keys(["Tab"])
        wait_until(lambda: app.model_text() == "SELECT * FROM table_name LIMIT 10;", 10, what="the expanded snippet")


if __name__ == "__main__":
    unittest.main()
