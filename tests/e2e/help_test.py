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

from ui_shell_test import Ide
from webdriver import wait_until


class HelpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no DISPLAY: run under scripts/with-fixtures")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-help-")
        app = Ide(cls.root)
        os.makedirs(app.settings, exist_ok=True)
        # straight to the main window, without a connection
        with open(os.path.join(app.settings, "preferences.json"), "w") as f:
            json.dump({"schemaVersion": 2, "user": {"general.startup.showSplash": False,
                                                     "general.startup.showConnectionManager": False,
                                                     "updates.autoCheck": False},
                       "workspaces": {}, "connections": {}}, f)
        os.makedirs(app.log_dir, exist_ok=True)
        with open(os.path.join(app.log_dir, "crash.log"), "w") as f:
            f.write("[2026-12-31 09:00:00.000] panic: connect failed host=db password=hunter2 user=app\n")
        app.start()
        cls.app = app

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def ribbon(self, menu, caption):
        """Pointer clicks: the menu bar's entry, then the ribbon button."""
        app = self.app
        for b in app.find_all("nav[aria-label='Main menu'] button"):
            if app.text(b).strip() == menu:
                app.pointer_click(b)
                break
        else:
            self.fail(f"no menu {menu}")

        def find():
            for b in app.find_all(".tazlo-ribbon button"):
                if caption in (app.text(b) or "") or caption in (b and app.execute("return arguments[0].title", b) or ""):
                    return b
            return None
        app.pointer_click(wait_until(find, 10, what=f"the ribbon button {caption}"))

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

        description = app.find(".tazlo-report-field textarea")
        app.pointer_click(description)
        app.keys(*[[c] for c in "Grid froze"])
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
