"""End-to-end: the SQL window's structure keys over a script with a
dollar-quoted body and comments, the editor zoom, notes kept in the file,
Duplicate, Read-only File, Print and Compare Files, each by real keys and
pointer clicks on the real executable."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from fixture import ProfileCase
from webdriver import ELEMENT, hold, wait_until
from sql_files_test import Files
from search_sessions_test import Ide as MenuIde

PROFILE_ID = "e2e-editor-commands"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test-output")

SCRIPT = """-- a script whose comments and body hold semicolons; not a statement end
create table e2e_edcmd_t (a int); /* ; inside a comment */
create function e2e_edcmd_f(n int) returns int language plpgsql as $$
begin
  for i in 1..n loop
    raise notice 'x;y %', i;
  end loop;
  return n;
end $$;
select e2e_edcmd_f(2);
"""


class App(Files):
    menu = MenuIde.menu
    ribbon = MenuIde.ribbon
    caret_line = MenuIde.caret_line

    def line(self):
        return self.caret_line(self.active_window())

    def font_size(self):
        return self.execute("return parseFloat(getComputedStyle(document.querySelector(arguments[0] + ' .monaco-editor .view-lines')).fontSize);",
                            self.active_window())

    def status(self):
        return self.execute("const s = document.querySelector('[data-testid=status-text]'); return s ? s.textContent : '';")

    def x_window(self, title, timeout=20):
        def find():
            r = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True)
            return r.stdout.split()[0] if r.stdout.split() else None
        return wait_until(find, timeout, what=f"the window {title}")

    def root_shot(self, name):
        os.makedirs(OUT, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(OUT, name)], check=True)


class EditorCommandsTest(ProfileCase):
    app_class = App
    profile_id = PROFILE_ID
    profile_name = "E2E Editor Commands"
    folder_prefix = "tazlo-e2e-edcmd-"

    def file(self, name, text):
        folder = tempfile.mkdtemp(prefix="tazlo-e2e-edcmd-files-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_1_statement_keys_and_zoom(self):
        app = self.launch()
        app.open_file(self.file("nav.sql", SCRIPT))
        app.pointer_click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["Control", "Home"])
        wait_until(lambda: app.line() == 1, 5, what="the caret on line 1")
        # Ctrl+Shift+Down: statement by statement, the comments and the body do not split them
        for want in (2, 3, 10):
            app.keys(["Control", "Shift", "ArrowDown"])
            wait_until(lambda: app.line() == want, 5, what=f"the caret on line {want}")
        app.keys(["Control", "Shift", "ArrowDown"])
        wait_until(lambda: "No statement after this one" in app.status(), 5, what="the end reported")
        app.keys(["Control", "Shift", "ArrowUp"])
        wait_until(lambda: app.line() == 3, 5, what="back on the function")
        # Ctrl+Shift+M: from the loop's opening word to its end and back
        app.keys(["ArrowDown"], ["ArrowDown"], ["End"])
        wait_until(lambda: app.line() == 5, 5, what="the loop line")
        app.keys(["Control", "Shift", "m"])
        wait_until(lambda: app.line() == 7, 5, what="the end of the loop")
        app.keys(["Control", "Shift", "m"])
        wait_until(lambda: app.line() == 5, 5, what="the loop again")
        # Ctrl+Alt+G: the statement list (the leading comment is no statement), one picked with the pointer
        app.keys(["Control", "Alt", "g"])
        app.pick("3 select")
        wait_until(lambda: app.line() == 10, 5, what="the third statement")
        # Ctrl+Alt+O: the objects the script creates
        app.keys(["Control", "Home"])
        app.keys(["Control", "Alt", "o"])
        app.pick("e2e_edcmd_f")
        wait_until(lambda: app.line() == 3, 5, what="the function's statement")
        app.wait_frame()
        app.screenshot("editor-commands-1-statement-navigation.png")

        # zoom: Ctrl+= grows the editor's font, Ctrl+- shrinks it, Ctrl+0 resets
        base = app.font_size()
        app.keys(["Control", "="])
        wait_until(lambda: app.font_size() > base, 5, what="a larger font")
        app.keys(["Control", "="])
        bigger = wait_until(lambda: app.font_size() if app.font_size() > base + 1 else None, 5, what="a larger font again")
        app.wait_frame()
        app.screenshot("editor-commands-2-zoomed-in.png")
        app.keys(["Control", "-"])
        wait_until(lambda: base < app.font_size() < bigger, 5, what="one step smaller")
        app.keys(["Control", "0"])
        wait_until(lambda: app.font_size() == base, 5, what="the font size back")

    def test_2_notes_duplicate_and_read_only_file(self):
        app = self.launch()
        path = self.file("notes.sql", "select 1;\n")
        app.open_file(path)
        w = app.active_window()
        app.pointer_click(app.find(w + " [data-command='editor.notes']"))
        body = app.wait_for(w + " .tazlo-notes-body")
        app.pointer_click(body)
        app.type(body, "Remember the e2e note")
        wait_until(lambda: "Remember the e2e note" in app.text(body), 5, what="the typed note")
        app.keys(["Control", "s"])

        def saved():
            with open(path, encoding="utf-8") as f:
                t = f.read()
            return t if "/* @tazlo:notes" in t and "Remember the e2e note" in t else None
        text = wait_until(saved, 15, what="the notes in the file")
        self.assertTrue(text.startswith("select 1;\n"))
        app.wait_frame()
        app.screenshot("editor-commands-3-notes-saved.png")
        # closed and opened again: the notes come back from the file
        app.menu("File")
        app.ribbon("file.close", "Close")
        wait_until(lambda: not app.exists(w), 10, what="the window closed")
        app.open_file(path)
        w = app.active_window()
        app.pointer_click(app.find(w + " [data-command='editor.notes']"))
        wait_until(lambda: "Remember the e2e note" in app.text(app.wait_for(w + " .tazlo-notes-body")), 10, what="the notes read back")
        self.assertEqual(app.model_text(), "select 1;\n")

        # File › Duplicate SQL Window: a copy with the notes, no file
        app.menu("File")
        app.ribbon("file.duplicate", "Duplicate")
        wait_until(lambda: app.active_window() != w, 10, what="the copy shown")
        copy = app.active_window()
        wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('.tazlo-tab, [role=tab]')].some(t => t.textContent.includes('notes.sql (copy)'))"),
            10, what="the copy's title")
        # the tab shows before its editor holds the text
        wait_until(lambda: app.model_text() == "select 1;\n", 10, what="the copy's text")
        app.pointer_click(app.find(copy + " [data-command='editor.notes']"))
        wait_until(lambda: "Remember the e2e note" in app.text(app.wait_for(copy + " .tazlo-notes-body")), 10, what="the copy's notes")

        # File › Read-only File: typing no longer changes the text
        app.menu("File")
        app.ribbon("file.toggleReadOnlyFile", "Read-only File")
        wait_until(lambda: app.exists(copy + " .tazlo-sql-status") and "Read-only file" in app.text(app.find(copy + " .tazlo-sql-status")),
                   10, what="the read-only file mark")
        app.pointer_click(app.find(copy + " .monaco-editor .view-lines"))
        app.keys(["End"])
        app.type(app.editor_input(), " zzz")
        hold(0.3, "a refused edit leaves no trace to wait for")
        self.assertEqual(app.model_text(), "select 1;\n")
        app.wait_frame()
        app.screenshot("editor-commands-4-read-only-copy.png")

    def test_3_print_and_compare_files(self):
        app = self.launch()
        app.open_file(self.file("print.sql", "select '<b>not bold</b>' as x;\n"))
        app.pointer_click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        # Ctrl+P: the text goes to the print frame as an escaped page without scripts,
        # and the frame's print() is called; the page is then printed to PDF
        app.execute("window.__printed = null; window.__printCalled = false; document.addEventListener('load', (e) => {"
                    " const f = e.target; if (f.tagName !== 'IFRAME') return;"
                    " window.__printed = {html: f.contentDocument.documentElement.outerHTML, sandbox: f.getAttribute('sandbox')};"
                    " f.contentWindow.print = () => { window.__printCalled = true; }; }, true);")
        app.keys(["Control", "p"])
        printed = wait_until(lambda: app.execute("return window.__printed"), 20, what="the printed page")
        wait_until(lambda: app.execute("return window.__printCalled"), 10, what="the print call")
        self.assertNotIn("allow-scripts", printed["sandbox"])
        self.assertIn("&lt;b&gt;not bold&lt;/b&gt;", printed["html"])
        self.assertNotIn("<b>not bold</b>", printed["html"])
        self.assertIn("default-src 'none'", printed["html"])
        chromium = shutil.which("chromium")
        if chromium:
            out = tempfile.mkdtemp(prefix="tazlo-e2e-edcmd-print-")
            self.addCleanup(lambda: shutil.rmtree(out, ignore_errors=True))
            doc = os.path.join(out, "print.html")
            with open(doc, "w", encoding="utf-8") as f:
                f.write("<!DOCTYPE html>" + printed["html"])
            pdf = os.path.join(out, "print.pdf")
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", f"--print-to-pdf={pdf}", "file://" + doc],
                           check=True, capture_output=True, timeout=120)
            os.makedirs(OUT, exist_ok=True)
            subprocess.run(["pdftoppm", "-png", "-r", "60", "-singlefile", pdf, os.path.join(OUT, "editor-commands-5-printed-page")],
                           check=True, timeout=60)

        # Tools › Compare Files: two files side by side
        a = self.file("left.sql", "select 1;\nselect 2;\nselect 3;\n")
        b = self.file("right.sql", "select 1;\nselect 20;\nselect 3;\n")
        app.menu("Tools")
        app.ribbon("tools.compareFiles", "Compare Files")
        app.native_dialog("Compare Files: first file", a)
        app.native_dialog("Compare Files: second file", b)
        diff = app.wait_for(".tazlo-diff-window", 20)
        wait_until(lambda: "select 20;" in app.text(diff) and "select 2;" in app.text(diff), 15, what="both sides shown")
        self.assertIn(a, app.text(app.find(".tazlo-diff-window .tazlo-diff-left")))
        self.assertIn(b, app.text(app.find(".tazlo-diff-window .tazlo-diff-right")))
        app.wait_frame()
        app.screenshot("editor-commands-6-compare-files.png")

    def test_4_executed_query_bar(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        for n in ("1", "2"):
            app.replace_text(f"select {n} as e2e_n")
            app.keys(["Control", "Enter"])
            wait_until(lambda: app.rows() == [[n]], 20, what=f"the row {n}")
        w = app.active_window()
        bar = w + " .tazlo-executed-bar"
        for _ in range(2):
            app.pointer_click(app.find(w + " [data-command='editor.previousExecuted']"))
        wait_until(lambda: app.exists(bar) and "Executed query 1 of 2" in app.text(app.find(bar)), 10, what="the first executed query")
        wait_until(lambda: app.model_text() == "select 1 as e2e_n", 10, what="its text")
        app.wait_frame()
        app.screenshot("editor-commands-7-executed-query-bar.png")
        app.pointer_click(app.find(bar + " [data-command='editor.backToMyCode']"))
        wait_until(lambda: not app.exists(bar) and app.model_text() == "select 2 as e2e_n", 10, what="my code back")
        for _ in range(2):
            app.pointer_click(app.find(w + " [data-command='editor.previousExecuted']"))
        app.pointer_click(app.wait_for(bar + " [data-command='editor.keepExecuted']"))
        wait_until(lambda: not app.exists(bar), 10, what="the bar gone")
        self.assertEqual(app.model_text(), "select 1 as e2e_n")


    def palette(self, app, label):
        """Ctrl+Shift+P, the command's name typed, its entry clicked."""
        app.keys(["Control", "Shift", "p"])
        app.type(app.wait_for(".tazlo-palette input"), label.lower())
        option = wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('.tazlo-palette-list [role=option]')]"
            ".find(o => o.querySelector('.tazlo-palette-label').textContent === arguments[0]) || null;", label),
            10, what=f"the palette entry {label}")[ELEMENT]
        app.pointer_click(option)

    def test_5_lookup_form_and_reset_grid_layout(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        # a query made a lookup form from the palette; Ctrl+Alt+L searches with it and inserts the pick
        form = "select n::text as code, 'item ' || n as label from generate_series(1, 30) n where n::text like :search || '%' order by n"
        app.replace_text(form)
        self.palette(app, "Convert Query to Lookup Form")
        name = app.wait_for(".tazlo-dialog input", 10)
        self.assertEqual(app.execute("return arguments[0].value", {ELEMENT: name}), "Lookup 1")
        app.keys(["Enter"])
        wait_until(lambda: app.status() == "Lookup form Lookup 1 saved", 10, what="the saved form")
        app.replace_text("select ")
        app.keys(["Control", "End"])
        app.keys(["Control", "Alt", "l"])
        search = app.wait_for(".tazlo-dialog input", 10)
        app.type(search, "2")
        app.keys(["Enter"])
        wait_until(lambda: len(app.find_all(".tazlo-pick-overlay [role=option]")) == 11, 20, what="the 11 codes starting with 2")
        app.screenshot("editor-commands-8-lookup-form.png")
        app.pick("20")
        wait_until(lambda: app.model_text() == "select 20", 10, what="the picked value inserted")

        # a column hidden from the header's menu comes back with Reset Grid Layout
        app.replace_text("select 1 as ea, 2 as eb, 3 as ec")
        app.keys(["Control", "Enter"])
        wait_until(lambda: app.rows() == [["1", "2", "3"]], 20, what="the row")
        w = app.active_window()
        app.pointer_click(app.wait_for(w + " .tg-hcell[data-col='eb']"), button=2)
        item = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]") if app.text(i).strip() == "Hide eb"],
                          10, what="Hide eb")[0]
        app.pointer_click(item)
        wait_until(lambda: app.rows() == [["1", "3"]], 10, what="eb hidden")
        self.palette(app, "Reset Grid Layout")
        wait_until(lambda: app.rows() == [["1", "2", "3"]], 10, what="all columns back")
        wait_until(lambda: app.status() == "Grid layout reset for 1 result", 10, what="the reset status")
        app.wait_frame()
        app.screenshot("editor-commands-9-grid-layout-reset.png")

if __name__ == "__main__":
    unittest.main(verbosity=2)
