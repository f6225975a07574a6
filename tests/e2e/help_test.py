"""End-to-end: the Help menu's dialogs in the real executable: a crash entry
with a password offers a report that shows it redacted, Send reports the
failure to reach the site, About with the licence agreement and the
notices, and Check for Updates."""
import json
import os
import shutil
import tempfile
import time
import unittest

from fixture import env, save_profile
from exports_test import answer_save_dialog
from sql_window_test import Ide as SqlIde
from ui_shell_test import Ide
from webdriver import wait_until


def ribbon(case, app, menu, caption):
    """Pointer clicks: the menu bar's entry, then the ribbon button."""
    for b in app.find_all("nav[aria-label='Main menu'] button"):
        if app.text(b).strip() == menu:
            app.pointer_click(b)
            break
    else:
        case.fail(f"no menu {menu}")

    def find():
        for b in app.find_all(".tazlo-ribbon button"):
            if caption in (app.text(b) or "") or caption in (b and app.execute("return arguments[0].title", b) or ""):
                return b
        return None
    app.pointer_click(wait_until(find, 10, what=f"the ribbon button {caption}"))


class HelpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no DISPLAY: run under scripts/with-fixtures")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-help-")
        app = Ide(cls.root)
        app.start_without_connection()
        os.makedirs(app.log_dir, exist_ok=True)
        with open(os.path.join(app.log_dir, "crash.log"), "w") as f:
            f.write("[2026-12-31 09:00:00.000] panic: connect failed host=db password=hunter2 user=app\n"
                    "[2026-12-31 09:00:01.000] panic: no route to postgresql://app:s3cret@db/shop\n")
        app.start()
        cls.app = app

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def ribbon(self, menu, caption):
        ribbon(self, self.app, menu, caption)

    def heading(self):
        return self.app.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "return d ? (d.querySelector('.tazlo-dialog-header') || {}).textContent || d.getAttribute('aria-label') : null;")

    def test_1_crash_report_is_redacted_and_send_reports_the_failure(self):
        app = self.app
        app.wait_for("[data-stage=app]", 30)
        self.assertIn("Do you want to report this to the maker", app.dialog_text(20))
        app.answer("Report…")
        wait_until(lambda: self.heading() == "Tazlo IDE stopped unexpectedly last time", 10, what="the report dialog")
        report = wait_until(lambda: (lambda t: t if t and t != "Collecting…" else None)(
            app.execute("const t = document.querySelector('.tazlo-report-text'); return t && t.value;")), 15,
            what="the report text")
        self.assertIn("password=[redacted]", report)
        self.assertNotIn("hunter2", report)
        self.assertIn("--- Tazlo IDE stopped unexpectedly last time (crash log)", report)
        self.assertRegex(report, r"Tazlo IDE for PostgreSQL \S+ \(WebKitGTK [\d.]+\) · linux \w+")
        app.wait_frame()
        app.screenshot("help-1-crash-report-redacted.png")

        self.assertIn("postgresql://app:[redacted]@db/shop", report)
        self.assertNotIn("s3cret", report)

        # a password typed into the description stays out of the report and of its saved file
        description = app.find(".tazlo-report-field textarea")
        app.pointer_click(description)
        app.keys(*[[c] for c in "Grid froze password=typed1"])
        wait_until(lambda: "password=[redacted]" in (app.execute(
            "return document.querySelector('.tazlo-report-text').value") or "").split("instead:")[-1], 10,
            what="the description redacted in the report")
        saved = os.path.join(app.home, "saved-report.txt")
        save_as = [b for b in app.find_all(".tazlo-dialog-footer button") if app.text(b).strip() == "Save as\u2026"][0]
        app.pointer_click(save_as)
        answer_save_dialog(saved, "Save report")
        wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 15, what="the saved report")
        with open(saved, encoding="utf-8") as f:
            text = f.read()
        for secret in ("hunter2", "s3cret", "typed1"):
            self.assertNotIn(secret, text)
        self.assertIn("Grid froze password=[redacted]", text)
        send = [b for b in app.find_all(".tazlo-dialog-footer button") if app.text(b).strip() == "Send"][0]
        app.pointer_click(send)
        error = app.wait_text(".tazlo-report-error", timeout=90)
        self.assertTrue(error.startswith("Tazlo IDE could not reach "), error)
        self.assertIn("Use Send by e-mail instead.", error)
        app.wait_frame()
        app.screenshot("help-2-report-send-failed.png")
        app.answer("Close")
        wait_until(lambda: self.heading() is None, 5, what="the dialog to close")

    def test_2_about_agreement_and_notices(self):
        app = self.app
        app.wait_for("[data-stage=app]", 30)
        self.ribbon("Help", "About")
        wait_until(lambda: self.heading() == "About Tazlo IDE", 10, what="About")
        body = app.dialog_text()
        for text in ("The free IDE for PostgreSQL", "Not connected", "Website",
                     "PostgreSQL Community Association of Canada"):
            self.assertIn(text, body)
        app.wait_frame()
        app.screenshot("help-3-about.png")

        app.answer("Third-party notices…")
        wait_until(lambda: self.heading() == "Third-party notices", 10, what="the notices")
        notices = app.wait_text(".tazlo-document-text", lambda t: t.startswith("Third-party notices of"), 15)
        self.assertIn("react", notices)
        self.assertIn("libpq5", notices)
        app.wait_frame()
        app.screenshot("help-4-third-party-notices.png")
        app.answer("Close")
        wait_until(lambda: self.heading() == "About Tazlo IDE", 5, what="back to About")

        app.answer("License agreement…")
        wait_until(lambda: self.heading() == "License agreement", 10, what="the agreement")
        app.wait_text(".tazlo-document-text", lambda t: t.startswith("Tazlo IDE for PostgreSQL (free edition)"), 15)
        app.wait_frame()
        app.screenshot("help-5-license-agreement.png")
        app.answer("Close")
        app.answer("OK")
        wait_until(lambda: self.heading() is None, 5, what="About to close")

    def test_3_check_for_updates_reports_the_unreachable_site(self):
        app = self.app
        app.wait_for("[data-stage=app]", 30)
        self.ribbon("Help", "Check for Updates")
        text = app.dialog_text(60)
        self.assertTrue(text.startswith("Tazlo IDE could not reach the update site ("), text)
        self.assertIn("This computer may have no internet connection", text)
        app.wait_frame()
        app.screenshot("help-6-update-check-unreachable.png")
        app.answer("OK")

    def test_4_welcome_tabs_and_home(self):
        app = self.app
        app.wait_for("[data-stage=app]", 30)
        self.ribbon("Help", "Welcome")
        app.wait_for(".tazlo-welcome [data-welcome-page=welcome]", 10)
        self.assertIn("Welcome to Tazlo IDE for PostgreSQL", app.text(app.find(".tazlo-welcome-page h1")))
        for tab in ("welcome", "start", "features", "personalize", "shortcuts", "news"):
            app.pointer_click(app.find(f"[data-welcome-tab={tab}]"))
            app.wait_for(f"[data-welcome-page={tab}]", 5)
            app.screenshot(f"help-7-welcome-{tab}.png")
        shortcuts = None
        app.pointer_click(app.find("[data-welcome-tab=shortcuts]"))
        shortcuts = app.text(app.find(".tazlo-welcome-shortcuts"))
        self.assertIn("Ctrl", shortcuts)
        # ticking "Don't show this again" closes it; Help › Welcome opens it again
        app.pointer_click(app.find("[data-field='welcome.dontShow']"))
        wait_until(lambda: not app.exists(".tazlo-welcome"), 5, what="the Welcome window to close")
        self.ribbon("Help", "Welcome")
        app.wait_for(".tazlo-welcome", 10)
        self.assertTrue(app.execute("return document.querySelector(\"[data-field='welcome.dontShow']\").checked"))

        # the Home page from the title bar, with its rail
        app.pointer_click(app.find(".tazlo-titlebar-home"))
        app.wait_for(".tazlo-home[aria-label=Home] .tazlo-home-rail", 10)
        self.assertTrue(app.exists(".tazlo-home [data-home-start='file.newSql']"))
        app.screenshot("help-8-home-page.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-home[aria-label=Home]"), 5, what="the Home page to close")


class ManualTest(unittest.TestCase):
    """The user manual as a new user meets it: F1 in the connection stage,
    Help › User Manual, search, links inside and outside, F1 in a SQL
    window's editor, a dialog's Help button, a changed shortcut and the
    Welcome window's news."""

    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-manual-")
        save_profile(SqlIde, cls.root, "help-manual", "Manual PG")
        # the desktop opener records the addresses it is given
        cls.record = os.path.join(cls.root, "record")
        cls.config = os.path.join(cls.root, "xdg-config")
        os.makedirs(cls.config)
        recorder = os.path.join(cls.root, "rec.sh")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> {cls.record}\n')
        os.chmod(recorder, 0o755)
        with open(os.path.join(cls.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=recorder.desktop\n")
        cls.recorder = recorder

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def manual_state(self):
        return self.app.execute(
            "const m = document.querySelector('.tazlo-manual'); if (!m) return null;"
            "const d = m.querySelector('[role=dialog]').getBoundingClientRect();"
            "return {active: (m.querySelector('.tazlo-manual-contents .tazlo-active') || {}).textContent || null,"
            " entries: [...m.querySelectorAll('.tazlo-manual-contents button')].map(b => b.textContent),"
            " left: d.left, right: d.right, top: d.top, bottom: d.bottom, width: innerWidth, height: innerHeight,"
            " focused: document.activeElement && document.activeElement.getAttribute('aria-label')};")

    def wait_manual(self, active):
        return wait_until(lambda: (lambda m: m if m and m["active"] == active else None)(self.manual_state()), 10,
                          what=f"the manual at {active}")

    def close_manual(self):
        self.app.keys(["Escape"])
        wait_until(lambda: self.manual_state() is None, 5, what="the manual to close")

    def contents(self, title):
        for b in self.app.find_all(".tazlo-manual-contents button"):
            if self.app.text(b).strip() == title:
                return b
        self.fail(f"no contents entry {title}")

    def test_manual_from_every_door(self):
        app = SqlIde(folder=self.root, env={"XDG_CONFIG_HOME": self.config})
        apps = os.path.join(app.data, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "recorder.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={self.recorder} %u\n"
                    "MimeType=x-scheme-handler/https;\n")
        app.start()
        self.addCleanup(app.stop, True)
        self.app = app

        # F1 in the connection stage: the whole dialog inside the small window
        app.wait_for("[data-connection-id]", 30)
        app.wait_window_settled()
        app.keys(["F1"])
        m = self.wait_manual("Connection Manager")
        self.assertGreaterEqual(m["left"], 0)
        self.assertLessEqual(m["right"], m["width"])
        self.assertLessEqual(m["bottom"], m["height"])
        wait_until(lambda: self.manual_state()["focused"] == "Search the manual", 5,
                   what="the focus in the search field, not " + str(self.app.execute(
                       "return document.activeElement && document.activeElement.outerHTML.slice(0, 120)")))
        app.wait_frame()
        app.screenshot("help-manual-1-f1-connection-stage.png")
        self.close_manual()

        app.click(app.find("[data-connection-id]"))
        app.click(app.find("[data-action='connect']"))
        app.wait_for("[data-stage=app]", 30)
        app.wait_window_settled()

        # Help › User Manual opens at Getting started
        ribbon(self, app, "Help", "User Manual")
        m = self.wait_manual("Getting started")
        self.assertEqual(len(m["entries"]), 39)
        self.assertIn("Tazlo IDE User Manual", app.text(app.find(".tazlo-manual h1")))
        app.wait_frame()
        app.screenshot("help-manual-2-user-manual.png")

        # a search, typed as a user types it
        app.keys(*[[c] for c in "vacuum"])
        wait_until(lambda: self.manual_state()["entries"] == ["Object Browser", "Session Manager", "Backup and restore"], 5,
                   what="the sections that mention vacuum")
        app.wait_frame()
        app.screenshot("help-manual-3-search-vacuum.png")
        app.keys(["Control", "a"], ["Backspace"])
        wait_until(lambda: len(self.manual_state()["entries"]) == 39, 5, what="all sections again")

        # contents, then a link inside the manual
        app.pointer_click(self.contents("Reports"))
        self.wait_manual("Reports")
        app.pointer_click(app.find("#manual-reports a[href='#printing']"))
        self.wait_manual("Printing")
        app.wait_frame()
        app.screenshot("help-manual-4-link-to-printing.png")

        # an outside link goes to the desktop's opener, the manual stays
        app.pointer_click(self.contents("Unit tests (pgTAP)"))
        self.wait_manual("Unit tests (pgTAP)")
        link = app.find("#manual-unit-tests a[href^='https:']")
        href = app.execute("return document.querySelector(\"#manual-unit-tests a[href^='https:']\").getAttribute('href')")
        app.pointer_click(link)

        def recorded():
            try:
                with open(self.record) as f:
                    return f.read().split() or None
            except FileNotFoundError:
                return None
        self.assertEqual(wait_until(recorded, 10, what="the opener"), [href])
        self.assertTrue(app.url().startswith("tazlo://app/"))
        self.assertIsNotNone(self.manual_state())
        self.close_manual()

        # F1 in a SQL window's editor: SQL Worksheet, and the editor's own palette stays shut
        app.keys(["Control", "n"])
        editor = app.editor_input()
        app.pointer_click(editor)
        app.keys(["F1"])
        self.wait_manual("SQL Worksheet")
        self.assertFalse(app.execute(
            "return [...document.querySelectorAll('.quick-input-widget')].some(w => w.offsetParent !== null"
            " && getComputedStyle(w).display !== 'none')"))
        app.wait_frame()
        app.screenshot("help-manual-5-f1-sql-worksheet.png")
        self.close_manual()

        # a dialog's Help button: Preferences, then a changed shortcut shows in the table
        app.keys(["Control", ","])
        dialog = "[role=dialog][aria-label=Preferences]"
        app.wait_for(dialog, 10)
        app.pointer_click(app.find(dialog + " .tazlo-dialog-footer .tazlo-help-button"))
        self.wait_manual("Preferences")
        app.wait_frame()
        app.screenshot("help-manual-6-preferences-help-button.png")
        app.pointer_click(app.find(".tazlo-manual button[aria-label=Close]"))
        wait_until(lambda: self.manual_state() is None, 5, what="the manual to close")
        app.pointer_click(app.wait_for(dialog + " [data-tree-page='keyboard.shortcuts']"))
        app.wait_for(dialog + " [data-page='keyboard.shortcuts']")
        app.click(app.find(dialog + " select[data-field='keyboard.preset'] option[value='sqldeveloper']"))
        wait_until(lambda: "F11" in app.text(app.find(dialog + " button[aria-label^='Shortcut for Commit:']")), 5,
                   what="the page showing the new keymap")
        app.pointer_click(app.find(dialog + " [data-action=ok]"))
        wait_until(lambda: not app.exists(dialog), 5, what="Preferences to close")
        ribbon(self, app, "Help", "User Manual")
        self.wait_manual("Getting started")
        app.pointer_click(self.contents("Keyboard shortcuts"))
        self.wait_manual("Keyboard shortcuts")
        rows = app.execute("return [...document.querySelectorAll('#manual-shortcuts tr')]"
                           ".map(r => [...r.cells].map(c => c.textContent))")
        self.assertIn(["Commit", "F11"], rows)
        app.wait_frame()
        app.screenshot("help-manual-7-changed-shortcut.png")
        self.close_manual()

        # the Welcome window shows the newest news entry, and its link opens the manual
        ribbon(self, app, "Help", "Welcome")
        app.wait_for(".tazlo-welcome [data-welcome-page=welcome]", 10)
        newest = app.text(app.wait_for(".tazlo-welcome-news h3", 10))
        self.assertRegex(newest, r"^\d{4}-\d{2}-\d{2}")
        self.assertEqual(len(app.find_all(".tazlo-welcome-news h3")), 1)
        app.wait_frame()
        app.screenshot("help-manual-8-welcome-news.png")
        app.pointer_click(app.find(".tazlo-welcome-news a[href='#shortcuts']"))
        self.wait_manual("Keyboard shortcuts")
        self.close_manual()


if __name__ == "__main__":
    unittest.main(verbosity=2)
