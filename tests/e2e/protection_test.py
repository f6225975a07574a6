"""End-to-end tests of production protection in the real executable against
the fixture cluster: a profile marked Production in the Connection Manager
shows its class, a statement that acts on another session (Kill Session)
asks first and, declined, changes nothing; read-only until unlocked refuses
it until "Unlock and run", and the unlock ends with Log Off. In a SQL window
of the read-only connection a select of a writing function is named by the
server's reading of it and refused until the user unlocks, and a DELETE
asks first.

The runs share one home folder and follow each other."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from sql_window_test import Ide as SqlWindowIde
from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, WebDriverError, hold, wait_until

PROFILE = "E2E Production"
VICTIM = "tazlo-e2e-victim"
TABLE = "tazlo_e2e_protect"


class ProtectedIde(Ide):
    """The shell's helpers with the SQL window's."""
    active_window = SqlWindowIde.active_window
    editor_input = SqlWindowIde.editor_input
    replace_text = SqlWindowIde.replace_text
    click_into_editor = SqlWindowIde.click_into_editor
    close_suggestions = SqlWindowIde.close_suggestions
    model_text = SqlWindowIde.model_text
    part = SqlWindowIde.part
    messages = SqlWindowIde.messages
    show_messages = SqlWindowIde.show_messages
    wait_message = SqlWindowIde.wait_message


class ProtectionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-protect-")
        cls.victims = []
        cls.end_victims()
        psql(f"drop table if exists {TABLE} cascade; create table {TABLE} (id int primary key, v text);"
             f"insert into {TABLE} values (1, 'kept');"
             f"create function {TABLE}_f() returns int language sql as "
             f"$$ update {TABLE} set v = 'changed' where id = 1 returning id $$")

    @classmethod
    def tearDownClass(cls):
        for v in cls.victims:
            v.kill()
            v.wait()
        # a backend in its sleep does not see its client go: end it, or the
        # next run on this server finds two victims
        cls.end_victims()
        psql(f"drop table if exists {TABLE} cascade; drop function if exists {TABLE}_f()")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    @staticmethod
    def end_victims():
        psql(f"select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = '{VICTIM}'")
        wait_until(lambda: psql(f"select count(*) from pg_stat_activity where application_name = '{VICTIM}'") == "0",
                   10, what="no session of an earlier victim")

    def start(self):
        app = ProtectedIde(self.root)
        app.start()
        self.addCleanup(app.stop)
        return app

    # -- the other session that Kill Session aims at -----------------------
    def victim(self):
        """A client session of the server that waits; answers its pid."""
        p = subprocess.Popen(
            [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"),
             "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres", "-c", "select pg_sleep(600)"],
            env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"), PGAPPNAME=VICTIM),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.victims.append(p)
        return wait_until(lambda: psql(f"select pid from pg_stat_activity where application_name = '{VICTIM}' "
                                       "order by backend_start desc limit 1"), 10, what="the waiting session")

    def alive(self, pid):
        return psql(f"select count(*) from pg_stat_activity where pid = {pid}") == "1"

    # -- pointer and keys ---------------------------------------------------
    def menu(self, app, name):
        for b in app.find_all("nav[aria-label='Main menu'] button"):
            if app.text(b).strip() == name:
                app.click(b)
                return
        self.fail(f"no menu {name}")

    def ribbon(self, app, command, caption):
        app.ribbon_entry(command, caption)

    def kill_session(self, app, pid):
        """Tools › Kill Session, picks the victim and confirms its termination."""
        self.menu(app, "Tools")
        self.ribbon(app, "session.kill", "Kill Session")
        app.type(app.wait_for(".tazlo-pick-overlay input", 20), VICTIM)
        wait_until(lambda: len(app.find_all(".tazlo-pick-list [role=option]")) == 1, 10, what="the victim alone")
        self.assertIn(f"PID {pid}", app.text(app.find(".tazlo-pick-list [role=option]")))
        app.keys(["Enter"])
        self.assertEqual(app.dialog_text(),
                         f"Terminate process {pid}? Its session is closed and its open transaction rolled back.")
        app.answer("Terminate")
        # the guard's question may take its place: only this one must have gone
        wait_until(lambda: f"Terminate process {pid}?" not in app.execute(
            "return [...document.querySelectorAll('.tazlo-overlay')].map(o => o.textContent).join(' ')"), 10,
            what="the question to close")

    def open_profile(self, app):
        """The Connection Manager over the main window, at the profile."""
        app.click(app.wait_for(".tazlo-titlebar-connection"))
        item = app.wait_for(".tazlo-overlay [aria-label='Connection Manager'] [data-connection-id]")
        app.click(item)

    def test_1_production_marker_and_the_guard(self):
        app = self.start()
        app.wait_for("[data-stage=connection] [aria-label='Connection Manager']", 15)
        app.set_field("name", PROFILE)
        app.set_field("hostname", env("TAZLO_TEST_PG_HOST"))
        app.set_field("port", env("TAZLO_TEST_PG_PORT"))
        app.set_field("database", "postgres")
        app.section("Authentication")
        app.set_field("username", "postgres")
        app.set_field("password", env("TAZLO_TEST_PG_PASSWORD"))
        app.section("Protection")
        app.click(app.find("select[data-field='environment'] option[value='production']"))
        preview = app.wait_for("[data-testid=environment-preview]")
        wait_until(lambda: app.text(preview).strip() == "PRODUCTION", 5, what="the marker preview")
        app.screenshot("protect-1-environment-in-connection-manager.png")
        app.action("save")
        self.assertEqual(app.outcome(lambda t: t.startswith("Saved")), f"Saved {PROFILE}.")
        app.action("connect")
        app.wait_for("[data-stage=app]", 30)

        # marked in the title and the status bar, in the production colour
        wait_until(lambda: app.invoke("plugin:window|title")[1]
                   == "[PRODUCTION] Tazlo IDE for PostgreSQL - postgres@postgres", 10, what="the window title")
        badge = app.wait_for(".tazlo-statusbar-badge")
        self.assertEqual(app.text(badge).strip(), "PRODUCTION")
        self.assertEqual(app.execute("return getComputedStyle(arguments[0]).backgroundColor;",
                                     {ELEMENT: badge}), "rgb(220, 38, 38)")
        notice = app.wait_text(".tazlo-notice-text", lambda t: "PRODUCTION" in t)
        self.assertEqual(notice, "You are connected to a PRODUCTION database (postgres@postgres).")
        app.screenshot("protect-2-production-marker.png")

        # Kill Session acts on another session: asked first, declined changes nothing
        pid = self.victim()
        self.kill_session(app, pid)
        question = app.dialog_text()
        self.assertEqual(question,
                         f"This statement runs on {PROFILE} [PRODUCTION] (postgres@postgres), and\n"
                         "• it acts on other sessions or on the server\n\n"
                         "Window: Terminate session\n\n"
                         f"select pg_terminate_backend(cast({pid} as integer))\n\nRun it?")
        app.screenshot("protect-3-guard-question.png")
        app.answer("Cancel")
        wait_until(lambda: app.status() == "Execution cancelled", 10, what="the cancelled status")
        hold(0.5, "the declined statement not run")
        self.assertTrue(self.alive(pid), "the declined statement ran")

        # confirmed, it runs
        self.kill_session(app, pid)
        app.dialog_text()
        app.answer("Run")
        wait_until(lambda: app.status() == f"Process {pid} terminated.", 10, what="the termination")
        wait_until(lambda: not self.alive(pid), 10, what="the session to end")

    def test_2_read_only_until_unlocked(self):
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        self.open_profile(app)
        app.section("Protection")
        app.click(app.field("readOnlyUntilUnlocked"))
        wait_until(lambda: app.execute("return document.querySelector(\"[data-field='readOnlyUntilUnlocked']\").checked;"),
                   5, what="the box ticked")
        app.screenshot("protect-4-read-only-setting.png")
        app.action("close")
        wait_until(lambda: not app.exists("[aria-label='Connection Manager']"), 5, what="the manager to close")

        # locked: refused, and Cancel leaves the session alone
        pid = self.victim()
        self.kill_session(app, pid)
        question = app.dialog_text()
        self.assertTrue(question.startswith(
            f"{PROFILE} [PRODUCTION] (postgres@postgres) is read-only until you unlock it, and this statement needs "
            "more:\n• it acts on other sessions or on the server\n"), question)
        self.assertTrue(question.endswith("Unlock the connection until you disconnect (for this login) and run it?"))
        app.screenshot("protect-5-unlock-and-run.png")
        app.answer("Cancel")
        wait_until(lambda: app.status() == "Execution cancelled", 10, what="the cancelled status")
        self.assertTrue(self.alive(pid))
        self.assertEqual(app.text(app.find(".tazlo-statusbar-badge")).strip(), "PRODUCTION")

        # Unlock and run: it runs, and the status bar says the connection is unlocked
        self.kill_session(app, pid)
        app.dialog_text()
        app.answer("Unlock and run")
        wait_until(lambda: app.status() == f"Process {pid} terminated.", 10, what="the termination")
        wait_until(lambda: not self.alive(pid), 10, what="the session to end")
        wait_until(lambda: app.text(app.find(".tazlo-statusbar-badge")).strip() == "PRODUCTION · UNLOCKED", 5,
                   what="the unlocked badge")
        app.screenshot("protect-6-unlocked.png")

        # unlocked: the usual question, no refusal
        pid = self.victim()
        self.kill_session(app, pid)
        self.assertTrue(app.dialog_text().startswith("This statement runs on"))
        app.answer("Cancel")

        # Log Off ends the unlock; after Log On the connection is locked again
        self.menu(app, "File")
        self.ribbon(app, "file.connections", "Connections")
        app.click(wait_until(lambda: [i for i in app.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                                      if app.text(i).strip().startswith("Log Off")], 5, what="Log Off")[0])
        self.assertIn("Log off", app.dialog_text())
        app.answer("Log Off")
        wait_until(lambda: (app.status() or "").startswith(f"Logged off from {PROFILE}."), 10, what="the log off")
        self.open_profile(app)
        app.action("connect")
        wait_until(lambda: (app.status() or "").startswith("Connected to"), 30, what="the new connection")
        wait_until(lambda: app.text(app.find(".tazlo-statusbar-badge")).strip() == "PRODUCTION", 5,
                   what="the locked badge")
        self.kill_session(app, pid)
        self.assertIn("is read-only until you unlock it", app.dialog_text())
        app.answer("Cancel")
        self.assertTrue(self.alive(pid))

    def test_3_sql_window_of_a_read_only_connection(self):
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the window's session")

        # a select that only looks like a read: the server's reading of it names the writing function first
        app.replace_text(f"select {TABLE}_f()")
        app.keys(["Control", "Enter"])
        question = app.dialog_text(20)
        self.assertTrue(question.startswith(
            f"{PROFILE} [PRODUCTION] (postgres@postgres) is read-only until you unlock it, and this statement needs "
            "more:\n• it may write or act outside its transaction ("), question)
        self.assertIn(f"{TABLE}_f", question.split("\n")[1])
        app.screenshot("protect-7-hidden-write-asked-first.png")
        app.answer("Cancel")
        wait_until(lambda: (app.status() or "").lower().endswith("execution cancelled"), 10, what="the cancelled status")
        self.assertEqual(psql(f"select v from {TABLE} where id = 1"), "kept")

        # Unlock and run runs it (a select starts no transaction: it is written at once)
        app.keys(["Control", "Enter"])
        app.dialog_text(20)
        app.answer("Unlock and run")
        wait_until(lambda: psql(f"select v from {TABLE} where id = 1") == "changed", 20, what="the function's write")
        wait_until(lambda: app.text(app.find(".tazlo-statusbar-badge")).strip() == "PRODUCTION · UNLOCKED", 5,
                   what="the unlocked badge")
        app.screenshot("protect-8-unlocked-and-run.png")

        # a DELETE asks first; declined, nothing is deleted
        app.replace_text(f"delete from {TABLE} where id = 1")
        app.keys(["Control", "Enter"])
        question = app.dialog_text(20)
        self.assertTrue(question.startswith(f"This statement runs on {PROFILE} [PRODUCTION] (postgres@postgres), and\n"
                                            "• it changes data\n\nWindow: SQL Window 1"), question)
        app.screenshot("protect-9-delete-asks.png")
        app.answer("Cancel")
        # the guard's "Execution cancelled", which the window then says in its own words
        wait_until(lambda: (app.status() or "").lower().endswith("execution cancelled"), 10, what="the cancelled status")
        self.assertEqual(psql(f"select count(*) from {TABLE}"), "1")
        self.assertFalse(app.exists(app.active_window() + " [data-part='transaction']"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
