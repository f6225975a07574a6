"""End-to-end tests of the interface shell: the start-up screen, the
Connection Manager against the fixture cluster and keyring, the main window,
the crash-report offer and the exit routine, driven in the real executable.

The runs share one home folder and follow each other: the profile saved in
the first run is connected in the later ones."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from webdriver import App, WebDriverError, wait_until

PROFILE = "E2E Local"
TABLE = "tazlo_e2e_exit"


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run under scripts/with-fixtures")
    return value


def psql(sql):
    return subprocess.run(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
         "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres",
         "-c", sql],
        check=True, capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")),
    ).stdout.strip()


class Ide(App):
    """The executable with a home folder shared between runs."""

    def __init__(self, home_root):
        super().__init__()
        self.home = os.path.join(home_root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        os.makedirs(self.data, exist_ok=True)
        self.appdata = os.path.join(self.data, "com.halvane.tazlocommunity")
        self.log_dir = os.path.join(self.data, "tazlo-community")
        self.settings = os.path.join(self.appdata, "tazlo", "config")

    # -- helpers on top of the WebDriver client -----------------------------
    def exists(self, css):
        return bool(self.find_all(css))

    def wait_for(self, css, timeout=15):
        return wait_until(lambda: self.find_all(css), timeout, what=css)[0]

    def field(self, name):
        return self.find(f"[data-field='{name}']")

    def set_field(self, name, text):
        el = self.field(name)
        self.cmd("POST", f"/element/{el}/clear", {})
        if text:
            self.type(el, text)
        wait_until(lambda: self.execute("return arguments[0].value", {"element-6066-11e4-a52e-4f735466cecf": el}) == text,
                   5, what=f"value of {name}")

    def section(self, name):
        self.click(self.find(f"[data-section='{name}']"))

    def action(self, name):
        self.click(self.find(f"[data-action='{name}']"))

    def outcome(self, accept, timeout=30):
        return self.wait_text("[data-testid=cm-outcome]", accept, timeout)

    def dialog_text(self, timeout=15):
        """The text of the topmost modal question."""
        return wait_until(lambda: self.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "return d ? d.querySelector('.tazlo-dialog-body').textContent : null;"), timeout, what="a dialog")

    def answer(self, label, timeout=15):
        """Clicks the button of the topmost dialog that reads `label`."""
        def find():
            buttons = self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button")
            for b in buttons:
                if self.text(b).strip() == label:
                    return b
            return None
        self.click(wait_until(find, timeout, what=f"the button {label}"))

    def run_command(self, command_id):
        self.execute("window.__tazloSqlWindowHost.runCommand(arguments[0]);", command_id)

    def status(self):
        return self.execute(
            "const s = document.querySelector('[data-testid=status-text]');"
            "return s ? s.textContent : null;")

    def connect_saved(self):
        """From the Connection Manager: connect the saved profile."""
        item = self.wait_for("[data-connection-id]")
        self.click(item)
        self.action("connect")
        self.wait_for("[data-stage=app]", 30)


class UiShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-ui-")
        psql(f"drop table if exists {TABLE}; create table {TABLE} (n int)")

    @classmethod
    def tearDownClass(cls):
        psql(f"drop table if exists {TABLE}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def start(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        return app

    def open_transaction(self, app, value):
        """Inserts a row on a worksheet session without committing, and opens
        a window that reports the open transaction, as a SQL window does."""
        ok, profiles = app.invoke("load_connections")
        self.assertTrue(ok, profiles)
        profile = profiles[0]
        window = app.execute("return window.__tazloSqlWindowHost.openWindow({sql: '', title: 'Orders'});")
        session = f"{profile['id']}:{window}"
        ok, outcome = app.invoke("execute_worksheet_statement", {
            "connection": profile, "sessionId": session, "sql": f"insert into {TABLE} values ({value})"})
        if not ok and "not found" in str(outcome):
            self.skipTest("execute_worksheet_statement is not part of this build")
        self.assertTrue(ok, outcome)
        self.assertTrue(outcome.get("transactionOpen"), outcome)
        app.execute("window.__tazloSqlWindowHost.reportWindowState(arguments[0], "
                    "{sessionId: arguments[1], transactionOpen: true});", window, session)

    def exit_answering(self, app, *answers):
        app.run_command("app.exit")
        questions = []
        for label in answers:
            questions.append(app.dialog_text())
            app.answer(label)
            # the next question replaces this one
            time.sleep(0.2)
        self.assertEqual(app.exit_status(20), 0)
        return questions

    def test_1_new_profile_test_save_connect_and_exit_with_commit(self):
        app = self.start()
        # splash first, then the Connection Manager alone
        splash = app.wait_for("[data-stage=splash]", 10)
        self.assertEqual(app.cmd("GET", f"/element/{splash}/attribute/aria-label"), "Starting Tazlo IDE for PostgreSQL")
        app.screenshot("ui-1-splash.png")
        app.wait_for("[data-stage=connection] [aria-label='Connection Manager']", 10)
        self.assertFalse(app.exists("[data-stage=splash]"))
        self.assertEqual(app.invoke("plugin:window|inner_size"), (True, {"width": 980, "height": 640}))
        self.assertEqual(app.invoke("plugin:window|is_resizable"), (True, False))
        self.assertEqual(app.invoke("plugin:window|is_decorated"), (True, True))
        app.screenshot("ui-2-connection-manager.png")

        # a new profile with its password in the keyring
        app.set_field("name", PROFILE)
        app.set_field("hostname", env("TAZLO_TEST_PG_HOST"))
        app.set_field("port", env("TAZLO_TEST_PG_PORT"))
        app.set_field("database", "postgres")
        app.section("Authentication")
        app.set_field("username", "postgres")
        app.set_field("password", "not the password")
        app.action("test")
        failure = app.outcome(lambda t: t and not t.endswith("…"))
        self.assertIn("password authentication failed", failure)  # shown as the core sends it
        app.set_field("password", env("TAZLO_TEST_PG_PASSWORD"))
        app.action("test")
        self.assertRegex(app.outcome(lambda t: t.startswith("Connection test")),
                         r"^Connection test succeeded \(PostgreSQL 15\.\d+.*\)\.$")
        app.screenshot("ui-3-test-succeeded.png")
        app.action("save")
        self.assertEqual(app.outcome(lambda t: t.startswith("Saved")), f"Saved {PROFILE}.")
        with open(os.path.join(app.settings, "connections.json")) as f:
            stored = json.load(f)
        self.assertEqual([p["name"] for p in stored], [PROFILE])
        self.assertNotIn("password", stored[0])
        self.assertTrue(stored[0]["savePassword"])
        ok, loaded = app.invoke("load_connections")
        self.assertTrue(ok, loaded)
        self.assertEqual(loaded[0]["password"], env("TAZLO_TEST_PG_PASSWORD"))  # from the keyring

        # connect: the application stage
        app.action("connect")
        app.wait_for("[data-stage=app]", 30)
        wait_until(lambda: app.invoke("plugin:window|is_resizable") == (True, True), 5, what="a resizable window")
        size = app.invoke("plugin:window|inner_size")[1]
        maximized = app.invoke("plugin:window|is_maximized")[1]
        self.assertTrue(maximized or size == {"width": 1600, "height": 900}, (size, maximized))
        wait_until(lambda: app.invoke("plugin:window|title")[1] == "Tazlo IDE for PostgreSQL - postgres@postgres", 5,
                   what="the window title")
        self.assertIn("Connected to " + PROFILE, app.status() or "")
        app.screenshot("ui-4-main-window.png")

        # F5 and Ctrl+R never reload the page
        app.execute("window.__e2eMarker = 42;")
        app.keys(["F5"], ["Control", "r"], ["Control", "R"])
        time.sleep(0.5)
        self.assertEqual(app.execute("return window.__e2eMarker;"), 42)

        # exit with an open transaction: asked once, committed
        self.open_transaction(app, 1)
        questions = self.exit_answering(app, "Exit", "Commit")
        self.assertEqual(questions, ["Are you sure you want to exit Tazlo IDE?",
                                     "Orders has uncommitted changes.\n\nCommit them before you exit?"])
        self.assertEqual(psql(f"select count(*) from {TABLE} where n = 1"), "1")

    def test_2_crash_offered_once_then_exit_with_rollback(self):
        os.makedirs(os.path.join(self.root, "home", ".local", "share", "tazlo-community"), exist_ok=True)
        with open(os.path.join(self.root, "home", ".local", "share", "tazlo-community", "crash.log"), "a") as f:
            f.write("[2026-12-31 09:00:00.000] panic in the end-to-end test: index out of range\n")
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        self.assertEqual(app.dialog_text(),
                         "Tazlo IDE did not close normally last time: it stopped because of an error.\n\n"
                         "Do you want to report this to the maker (" + app.execute(
                             "return document.querySelector('.tazlo-dialog-body').textContent.match(/\\((.+@.+)\\)/)[1]")
                         + ")? You see the report first and can change it; nothing is sent without you.")
        app.screenshot("ui-5-crash-offer.png")
        app.answer("Not now")
        ok, pending = app.invoke("crash_report_pending")
        self.assertEqual((ok, pending), (True, ""))

        self.open_transaction(app, 2)
        questions = self.exit_answering(app, "Exit", "Don't commit", "Roll back")
        self.assertEqual(questions[2], "Roll back the uncommitted changes and exit?")
        self.assertEqual(psql(f"select count(*) from {TABLE} where n = 2"), "0")

    def test_3_no_second_offer_and_a_plain_exit(self):
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        time.sleep(1.0)
        self.assertFalse(app.exists(".tazlo-overlay [role=dialog]"), "the crash was offered a second time")
        questions = self.exit_answering(app, "Exit")
        self.assertEqual(questions, ["Are you sure you want to exit Tazlo IDE?"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
