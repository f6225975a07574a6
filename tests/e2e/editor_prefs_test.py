"""End-to-end: the editor follows its preferences and keeps still when idle.
A SQL window with the caret in its editor and nothing happening leaves the
web process idle (no caret blink or other repaint), and the editor font size
set in the preferences file is the one the editor draws, at start and after a
change made while the window is open."""
import os
import shutil
import tempfile
import time
import unittest

from sql_window_test import Ide as SqlIde
from ui_shell_test import Ide as ShellIde
from webdriver import slowdown, wait_until, web_processes


class Ide(ShellIde, SqlIde):
    pass


def cpu_seconds(pids):
    total = 0
    for p in pids:
        with open(f"/proc/{p}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


class EditorPreferencesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no DISPLAY: run under scripts/with-fixtures")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-editor-prefs-")
        app = Ide(cls.root)
        app.start_without_connection({"editor.font.size": 19})
        app.start()
        cls.app = app

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def editor_font_px(self):
        return self.app.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "const l = w && w.querySelector('.monaco-editor .view-lines');"
            "return l ? parseFloat(getComputedStyle(l).fontSize) : null;")

    def test_1_idle_editor_and_font_size(self):
        app = self.app
        app.wait_ready()
        app.pointer_click(app.wait_for("[data-stage=app]", 20), 5, 5)
        app.keys(["Control", "n"])
        app.editor_input()
        app.pointer_click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["s", "e", "l"])
        wait_until(lambda: app.model_text() == "sel", 10, what="the typed text in the editor")
        # the preference stored before the start is the size drawn
        wait_until(lambda: self.editor_font_px() == 19, 10, what="the editor at 19 px")
        self.assertTrue(app.execute("return document.activeElement && document.activeElement.closest('.monaco-editor') !== null"),
                        "the caret is in the editor")
        pids = web_processes(app.program_pid())
        self.assertTrue(pids, "the web process of the window")

        # idle: nothing on screen changes, so nothing is drawn; a blinking caret
        # or a polling loop shows as CPU time of the web process
        def quiet_sample():
            start = cpu_seconds(pids)
            began = time.monotonic()
            while time.monotonic() - began < 5:
                time.sleep(0.5)
            return (cpu_seconds(pids) - start) / (time.monotonic() - began)
        # the window may still settle after the typing (completion, checks): the
        # best of a few samples is the idle figure; the web view's own upkeep
        # costs more of a core on a busy machine, as the waits do
        bound = 0.03 * slowdown()
        samples = []
        for _ in range(6):
            samples.append(quiet_sample())
            if samples[-1] < bound:
                break
        app.screenshot("editor-prefs-1-idle.png")
        self.assertLess(min(samples), bound, f"web process CPU while idle (share of a core): {samples}")

        # a change made in the Preferences dialog reaches the open editor at once
        app.open_preferences()
        page = "[data-tree-page='appearance.fonts']"
        if not app.exists(page):
            app.pointer_click(app.wait_for("[data-tree-category='appearance']", 10))
            app.wait_for(page, 10)
        app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", page)
        app.pointer_click(app.find(page))
        field = app.wait_for("[data-pref='editor.font.size'] input", 10)
        app.fill(field, "15")
        app.pointer_click(app.find("[data-action=ok]"))
        wait_until(lambda: self.editor_font_px() == 15, 20, what="the editor at 15 px after Apply")
        app.screenshot("editor-prefs-2-font-applied.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
