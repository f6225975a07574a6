"""End-to-end: the Preferences dialog in the real executable: opened with
Ctrl+, every page in the user scope and in a connection scope, Override then
Apply writes the connection's layer, an invalid value is refused and the file
stays as it was."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from ui_shell_test import Ide
from webdriver import OUTPUT, wait_until
import native_dialog

CONN = "c1a2b3c4-0000-4000-8000-000000000001"


class PreferencesDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no DISPLAY: run under scripts/with-fixtures")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-prefs-")
        app = Ide(cls.root)
        cls.path = app.start_without_connection({"general.reports.offerAfterCrash": False},
                                                {CONN: {"sql.transaction.autoCommit": True}})
        app.start()
        app.wait_for("[data-stage=app]", 30)
        cls.app = app

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def saved(self):
        with open(self.path) as f:
            return json.load(f)

    def open_dialog(self):
        return self.app.open_preferences()

    def choose_scope(self, prefix):
        app = self.app
        index = app.execute(
            "const s = document.querySelector('select[data-field=scope]');"
            "const i = [...s.options].findIndex(o => o.textContent.startsWith(arguments[0]));"
            "return i;", prefix)
        self.assertGreaterEqual(index, 0, prefix)
        select = app.find("select[data-field=scope]")
        app.pointer_click(select)
        # the native list answers keys: Home, then Down to the entry, Enter
        app.keys(["Home"], *[["ArrowDown"]] * index, ["Enter"])
        wait_until(lambda: app.execute("return document.querySelector('select[data-field=scope]').selectedIndex") == index,
                   5, what=f"the scope {prefix}")

    def pages(self):
        return self.app.execute(
            "return [...document.querySelectorAll('[data-tree-page], [data-tree-category]')]"
            ".map(b => b.dataset.treePage ? ['page', b.dataset.treePage] : ['category', b.dataset.treeCategory]);")

    def walk(self, scope_tag, shots):
        """Opens every page of the tree with pointer clicks; answers the page ids."""
        app = self.app
        seen = []
        self.overridable = set()
        categories = [c for kind, c in self.pages() if kind == "category"]
        for c in categories:
            sel = f"[data-tree-category='{c}']"
            if app.execute("return document.querySelector(arguments[0]).getAttribute('aria-expanded')", sel) != "true":
                app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", sel)
                app.pointer_click(app.find(sel))
        for kind, page in self.pages():
            if kind != "page":
                continue
            app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", f"[data-tree-page='{page}']")
            app.pointer_click(app.find(f"[data-tree-page='{page}']"))
            wait_until(lambda: app.execute("const p = document.querySelector('.tazlo-preferences-page');"
                                           "return p && p.dataset.page") == page, 5, what=f"the page {page}")
            self.assertFalse(app.exists(".tazlo-boundary"), f"{page} failed to draw")
            seen.append(page)
            if app.exists("[data-override]"):
                self.overridable.add(page)
            if shots is True or page in (shots or ()):
                app.screenshot(f"prefs-{scope_tag}-{page}.png")
        return seen

    def test_1_every_page_in_the_user_and_a_connection_scope(self):
        self.open_dialog()
        user_pages = self.walk("user", True)
        self.assertGreaterEqual(len(user_pages), 70)
        self.choose_scope("Connection: Unknown connection (c1a2b3c4)")
        conn_pages = self.walk("connection", ("grid.general", "grid.formats", "worksheet.execution", "general.startup"))
        self.assertEqual(conn_pages, user_pages)
        self.assertIn("worksheet.transactions", self.overridable)

    def test_2_override_then_apply_writes_the_connection_layer(self):
        app = self.app
        if not app.exists(".tazlo-prefs-overlay"):
            self.open_dialog()
            self.choose_scope("Connection: Unknown connection (c1a2b3c4)")
        # the first page with a number that a connection may hold
        pref = None
        for kind, page in self.pages():
            if kind != "page":
                continue
            app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", f"[data-tree-page='{page}']")
            app.pointer_click(app.find(f"[data-tree-page='{page}']"))
            pref = app.execute(
                "const r = [...document.querySelectorAll('[data-pref]')].find(r => r.querySelector('[data-override]')"
                " && r.querySelector('input[type=number]') && !r.querySelector('[data-override]').checked);"
                "return r ? r.dataset.pref : null;")
            if pref:
                break
        self.assertIsNotNone(pref)
        app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", f"[data-override='{pref}']")
        app.pointer_click(app.find(f"[data-override='{pref}']"))
        app.screenshot("prefs-override-ticked.png")
        app.pointer_click(app.find("[data-action=apply]"))
        app.wait_text("[data-testid=preferences-status]", lambda t: t.startswith("Saved 1 change."), 10)
        layer = self.saved()["connections"][CONN]
        self.assertIn(pref, layer)
        self.assertEqual(layer["sql.transaction.autoCommit"], True)
        self.__class__.number_pref = pref

    def test_3_an_invalid_value_is_refused_and_the_file_unchanged(self):
        app = self.app
        if not app.exists(".tazlo-prefs-overlay"):
            self.open_dialog()
        self.choose_scope("User (all connections)")
        pref = getattr(self, "number_pref", None)
        self.assertIsNotNone(pref)
        with open(self.path) as f:
            before = f.read()
        app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", f"[data-field='{pref}']")
        app.pointer_click(app.find(f"[data-field='{pref}']"))
        app.keys(["Control", "a"], ["Backspace"])
        app.wait_text(f"[data-pref='{pref}'] .tazlo-field-message", lambda t: t == "Enter a number.", 5)
        app.pointer_click(app.find("[data-action=ok]"))
        app.wait_text("[data-testid=preferences-status]", lambda t: t == "1 value is invalid. Fix it before applying.", 5)
        app.screenshot("prefs-invalid-refused.png")
        with open(self.path) as f:
            self.assertEqual(f.read(), before)
        app.pointer_click(app.find("[data-action=cancel]"))
        wait_until(lambda: not app.exists(".tazlo-prefs-overlay"), 5, what="the dialog to close")

    def answer_file_dialog(self, title, path):
        """Types a full path into the native file dialog `title` (xdotool)."""
        native_dialog.answer(title, path, first="ctrl+l" if title == "Open" else "ctrl+a", wait_closed=False)

    @unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
    def test_4_export_then_import_through_the_file_dialogs(self):
        app = self.app
        if not app.exists(".tazlo-prefs-overlay"):
            self.open_dialog()
        self.choose_scope("User (all connections)")
        app.pointer_click(app.find("[data-action=export]"))
        app.wait_for("[data-panel=importExport]", 5)
        target = os.path.join(app.home, "exported-preferences.json")  # the file scope is the home folder
        app.pointer_click(app.find("[data-action=export-file]"))
        self.answer_file_dialog("Save", target)
        status = app.wait_text("[data-testid=preferences-status]", lambda t: t.startswith(("Preferences exported", "Export failed")), 15)
        self.assertEqual(status, f"Preferences exported to {target}")
        with open(target) as f:
            exported = json.load(f)
        self.assertEqual(exported["format"], "tazlo-preferences")
        self.assertEqual(exported["user"].get("updates.autoCheck"), False)
        self.assertEqual(exported["connections"], {})  # connection layers only when asked for

        exported["user"]["grid.null.display"] = "<none>"
        exported["user"]["editor.tab.size"] = "wide"  # invalid: skipped
        with open(target, "w") as f:
            json.dump(exported, f)
        app.pointer_click(app.find("[data-action=import-file]"))
        self.answer_file_dialog("Open", target)
        status = app.wait_text("[data-testid=preferences-status]", lambda t: t.startswith("Imported "), 15)
        self.assertIn(f"from {target}", status)
        self.assertIn("; skipped 1 invalid value", status)
        self.assertTrue(status.endswith(". Review and click Apply."), status)
        app.screenshot("prefs-imported.png")
        app.pointer_click(app.find("[data-action=apply]"))
        app.wait_text("[data-testid=preferences-status]", lambda t: t.startswith("Saved "), 10)
        self.assertEqual(self.saved()["user"]["grid.null.display"], "<none>")
        app.pointer_click(app.find("[data-action=cancel]"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
