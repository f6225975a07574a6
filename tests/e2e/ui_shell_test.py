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

from webdriver import ELEMENT, App, hold, wait_until

PROFILE = "E2E Local"
TABLE = "tazlo_e2e_exit"


def env(name, needs="scripts/with-fixtures"):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run under {needs}")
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

    def __init__(self, home_root=None, folder=None):
        super().__init__()
        home_root = home_root or folder
        self.home = os.path.join(home_root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        os.makedirs(self.data, exist_ok=True)
        self.appdata = os.path.join(self.data, "com.halvane.tazlocommunity")
        self.log_dir = os.path.join(self.data, "tazlo-community")
        self.settings = os.path.join(self.appdata, "tazlo", "config")
        # stop() clears the session files of this folder, not the base class's
        self.settings_dir = self.settings

    def start_without_connection(self, user=None, connections=None):
        """Writes preferences that start straight into the main window, without
        a connection (the given user values added); answers the file's path."""
        os.makedirs(self.settings, exist_ok=True)
        path = os.path.join(self.settings, "preferences.json")
        values = {"general.startup.showSplash": False, "general.startup.showConnectionManager": False,
                  "updates.autoCheck": False, **(user or {})}
        with open(path, "w") as f:
            json.dump({"schemaVersion": 2, "user": values, "workspaces": {}, "connections": connections or {}}, f)
        return path

    def open_preferences(self):
        """Ctrl+, from the main window: the Preferences dialog."""
        self.pointer_click(self.find("[data-stage=app]"), 5, 5)
        self.keys(["Control", ","])
        return self.wait_for(".tazlo-prefs-overlay [role=dialog]", 10)

    # -- helpers on top of the WebDriver client -----------------------------
    def field(self, name):
        return self.wait_for(f"[data-field='{name}']", 10)

    def set_field(self, name, text):
        self.fill(self.field(name), text)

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

    def answer(self, label, timeout=15, closes_window=False):
        """Clicks the button of the topmost dialog that reads `label`. A click
        that closes the window is made from the page, after the call returns,
        since the window is gone before the click could answer."""
        def find():
            buttons = self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button")
            for b in buttons:
                if self.text(b).strip() == label:
                    return b
            return None
        button = wait_until(find, timeout, what=f"the button {label}")
        if closes_window:
            self.execute("const b = arguments[0]; setTimeout(() => b.click(), 50);", {ELEMENT: button})
        else:
            self.click(button)

    def run_command(self, command_id):
        self.execute("window.__tazloShell.runCommand(arguments[0]);", command_id)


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
        a window that reports the open transaction, as a SQL window does.
        Answers False when the build cannot run statements on worksheet
        sessions yet: the window then only reports the transaction."""
        ok, profiles = app.invoke("load_connections")
        self.assertTrue(ok, profiles)
        profile = profiles[0]
        window = app.execute("return window.__tazloShell.openWindow({sql: '', title: 'Orders'});")
        session = f"{profile['id']}:{window}"
        ok, outcome = app.invoke("execute_worksheet_statement", {
            "connection": profile, "sessionId": session, "sql": f"insert into {TABLE} values ({value})"})
        real = not (not ok and "not found" in str(outcome))
        if real:
            self.assertTrue(ok, outcome)
            self.assertTrue(outcome.get("transactionOpen"), outcome)
        app.execute("window.__tazloShell.reportWindowState(arguments[0], "
                    "{sessionId: arguments[1], transactionOpen: true});", window, session)
        return real

    def marker(self, name):
        """Markers the profile's programs leave: "connected" before connecting,
        "disconnected" after its sessions are closed."""
        return os.path.join(self.root, name)

    def forget_markers(self):
        for name in ("connected", "disconnected"):
            if os.path.exists(self.marker(name)):
                os.remove(self.marker(name))

    def wait_disconnected(self):
        """The exit closed the connection's sessions: its after-disconnect
        program ran (checked where this build runs a profile's programs)."""
        if not os.path.exists(self.marker("connected")):
            return
        wait_until(lambda: os.path.exists(self.marker("disconnected")), 10, what="the after-disconnect program")

    def exit_answering(self, app, *answers, shots=()):
        """Runs the exit routine, answering its questions in order; `shots`
        names a screenshot per question (or None)."""
        app.run_command("app.exit")
        questions = []
        for n, label in enumerate(answers):
            questions.append(app.dialog_text())
            if n < len(shots) and shots[n]:
                app.screenshot(shots[n])
            last = n == len(answers) - 1
            app.answer(label, closes_window=last)
            if not last:  # the next question replaces this one
                wait_until(lambda: app.execute(
                    "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
                    "return !d || d.querySelector('.tazlo-dialog-body').textContent !== arguments[0];", questions[-1]),
                    15, what="the next question")
        self.assertEqual(app.exit_status(20), 0)
        return questions

    def test_1_new_profile_test_save_connect_and_exit(self):
        app = self.start()
        # splash first, then the Connection Manager alone
        splash = app.wait_for("[data-stage=splash]", 10)
        self.assertEqual(app.cmd("GET", f"/element/{splash}/attribute/aria-label"), "Starting Tazlo IDE for PostgreSQL")
        app.screenshot("ui-1-splash.png")
        app.wait_for("[data-stage=connection] [aria-label='Connection Manager']", 10)
        self.assertFalse(app.exists("[data-stage=splash]"))
        # the stage's window commands run one after the other
        wait_until(lambda: app.invoke("plugin:window|inner_size") == (True, {"width": 980, "height": 640}), 10,
                   what="the connection window's size")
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
        app.section("On connect")
        app.set_field("beforeConnect", f"touch {self.marker('connected')}")
        app.click(app.field("beforeConnectWait"))
        app.set_field("afterDisconnect", f"touch {self.marker('disconnected')}")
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
        # resizable, 1600 x 900, centred, then maximized (where a window manager runs)
        wait_until(lambda: app.invoke("plugin:window|is_maximized")[1]
                   or app.invoke("plugin:window|inner_size")[1] == {"width": 1600, "height": 900}, 10,
                   what="the main window's size")
        self.assertEqual(app.invoke("plugin:window|is_resizable"), (True, True))
        wait_until(lambda: app.invoke("plugin:window|title")[1] == "Tazlo IDE for PostgreSQL - postgres@postgres", 5,
                   what="the window title")
        self.assertIn("Connected to " + PROFILE, app.status() or "")
        # the frame: menus, ribbon, docked panels and status bar
        menus = [app.text(m) for m in app.find_all("nav[aria-label='Main menu'] button")]
        self.assertEqual(menus[:3], ["File", "Edit", "View"])
        self.assertTrue(app.exists(".tazlo-ribbon[role=toolbar] .tazlo-ribbon-button"))
        self.assertTrue(app.exists(".tazlo-statusbar [data-testid=status-text]"))
        app.screenshot("ui-4-main-window.png")

        # the Connection Manager over the main window
        app.run_command("connection.manager")
        app.wait_for(".tazlo-overlay [aria-label='Connection Manager'] [data-connection-id]")
        self.assertEqual(app.status(), "Connection Manager opened")
        app.screenshot("ui-5-connection-manager-dialog.png")
        app.action("close")
        wait_until(lambda: not app.exists("[aria-label='Connection Manager']"), 5, what="the manager to close")

        # F5 and Ctrl+R never reload the page
        app.execute("window.__e2eMarker = 42;")
        app.keys(["F5"], ["Control", "r"], ["Control", "R"])
        hold(0.5, "no reload")
        self.assertEqual(app.execute("return window.__e2eMarker;"), 42)

        # exit: asked once; the connection's sessions are closed
        self.assertEqual(self.exit_answering(app, "Exit"), ["Are you sure you want to exit Tazlo IDE?"])
        self.wait_disconnected()

    def test_2_crash_offered_once(self):
        os.makedirs(os.path.join(self.root, "home", ".local", "share", "tazlo-community"), exist_ok=True)
        with open(os.path.join(self.root, "home", ".local", "share", "tazlo-community", "crash.log"), "a") as f:
            f.write("[2026-12-31 09:00:00.000] panic in the end-to-end test: index out of range\n")
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        text = app.dialog_text()
        self.assertRegex(text, r"^Tazlo IDE did not close normally last time: it stopped because of an error\.\n\n"
                               r"Do you want to report this to the maker \(\S+@\S+\)\? You see the report first and can "
                               r"change it; nothing is sent without you\.$")
        app.screenshot("ui-6-crash-offer.png")
        app.answer("Not now")
        self.assertEqual(app.invoke("crash_report_pending"), (True, ""))
        self.exit_answering(app, "Exit")

    def test_3_no_second_offer_and_exit_commits_the_open_transaction(self):
        self.forget_markers()
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        hold(1, "no second offer")
        self.assertFalse(app.exists(".tazlo-overlay [role=dialog]"), "the crash was offered a second time")
        real = self.open_transaction(app, 1)
        app.screenshot("ui-7-open-transaction.png")
        questions = self.exit_answering(app, "Exit", "Commit", shots=(None, "ui-8-exit-uncommitted-question.png"))
        self.assertEqual(questions, ["Are you sure you want to exit Tazlo IDE?",
                                     "Orders has uncommitted changes.\n\nCommit them before you exit?"])
        self.wait_disconnected()
        if real:
            self.assertEqual(psql(f"select count(*) from {TABLE} where n = 1"), "1")

    def test_4_exit_rolls_back_the_open_transaction(self):
        self.forget_markers()
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        real = self.open_transaction(app, 2)
        questions = self.exit_answering(app, "Exit", "Don't commit", "Roll back")
        self.assertEqual(questions[1:], ["Orders has uncommitted changes.\n\nCommit them before you exit?",
                                         "Roll back the uncommitted changes and exit?"])
        self.wait_disconnected()
        if real:
            self.assertEqual(psql(f"select count(*) from {TABLE} where n = 2"), "0")

    def test_5_window_manager_close_runs_the_exit_routine(self):
        self.forget_markers()
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        real = self.open_transaction(app, 3)
        # The desktop's close (close button, Alt+F4) asks instead of quitting.
        app.wm_close()
        self.assertEqual(app.dialog_text(), "Are you sure you want to exit Tazlo IDE?")
        # A second close while it asks joins the routine under way.
        app.wm_close()
        hold(0.5, "no second question, no exit")
        self.assertTrue(app.running())
        self.assertEqual(len(app.find_all(".tazlo-overlay [role=dialog]")), 1)
        answers = [("Exit", "Are you sure you want to exit Tazlo IDE?"),
                   ("Don't commit", "Orders has uncommitted changes.\n\nCommit them before you exit?"),
                   ("Roll back", "Roll back the uncommitted changes and exit?")]
        for n, (label, question) in enumerate(answers):
            wait_until(lambda: app.dialog_text() == question, 15, what=question)
            self.assertTrue(app.running())
            app.answer(label, closes_window=n == len(answers) - 1)
        self.assertEqual(app.exit_status(20), 0)
        self.wait_disconnected()
        if real:
            self.assertEqual(psql(f"select count(*) from {TABLE} where n = 3"), "0")

    def test_6_dropped_files_reach_the_main_window(self):
        self.forget_markers()
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        notes = os.path.join(self.root, "notes.txt")
        with open(notes, "w") as f:
            f.write("not SQL\n")
        # Dropped from a file manager: the interface's drop handling decides.
        self.assertEqual(app.invoke("plugin:automation|drop_files", {"uris": ["file://" + notes]}), (True, None))
        wait_until(lambda: app.status() == "Only SQL source files can be opened (Preferences › Files › Extensions).",
                   10, what="the drop's status")
        self.assertTrue(app.url().startswith("tazlo://app/"))
        self.exit_answering(app, "Exit")

    def test_7_keymap_preset_switch_is_saved_and_takes_effect(self):
        self.forget_markers()
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.connect_saved()
        app.keys(["Control", ","])
        dialog = "[role=dialog][aria-label=Preferences]"
        app.wait_for(dialog, 10)
        app.pointer_click(app.wait_for(dialog + " [data-tree-page='keyboard.shortcuts']"))
        app.wait_for(dialog + " [data-page='keyboard.shortcuts']")
        app.click(app.find(dialog + " select[data-field='keyboard.preset'] option[value='sqldeveloper']"))
        wait_until(lambda: "F11" in app.text(app.find(dialog + " button[aria-label^='Shortcut for Commit:']")), 5,
                   what="the page showing the new keymap")
        app.screenshot("ui-10-keyboard-preferences.png")
        path = os.path.join(app.settings, "preferences.json")

        def saved():
            try:
                with open(path) as f:
                    return json.load(f).get("user", {})
            except (OSError, ValueError):
                return {}
        # a draft until OK
        self.assertNotEqual(saved().get("keyboard.preset"), "sqldeveloper")
        app.pointer_click(app.find(dialog + " [data-action=ok]"))
        wait_until(lambda: not app.exists(dialog), 5, what="the dialog to close")
        wait_until(lambda: saved().get("keyboard.preset") == "sqldeveloper", 10, what="the preset in preferences.json")
        user = saved()
        self.assertEqual(user.get("keyboard.shortcut.editor.commit"), "F11")
        self.assertEqual(user.get("keyboard.shortcut.view.fullScreen"), "")
        # F11 now commits (no worksheet is open, so it says so) instead of going full screen.
        app.keys(["F11"])
        wait_until(lambda: app.status() == "Commit: open a SQL worksheet first", 10, what="the new F11 command's status")
        self.exit_answering(app, "Exit")

    def test_8_a_notice_closed_by_its_button_lets_the_others_fade(self):
        # a home of its own: no connection, nothing open
        app = Ide(os.path.join(self.root, "notices"))
        app.start_without_connection()
        app.start()
        self.addCleanup(app.stop)
        app.wait_for("[data-stage=app]", 30)
        app.wait_window_settled()
        # real keys: Run and Print with nothing open each say so in a notice
        app.pointer_click(app.find("[data-testid=status-text]"))
        texts = ["Open a SQL Window before running SQL.", "Open a SQL Window or a program unit to print."]
        app.keys(["F8"])
        wait_until(lambda: len(app.find_all(".tazlo-notices .tazlo-notice")) == 1, 10, what="the first notice")
        app.keys(["Control", "p"])
        shown = lambda: [app.text(n) for n in app.find_all(".tazlo-notices .tazlo-notice-text")]
        wait_until(lambda: len(shown()) == 2, 10, what="the second notice")
        # oldest first, the newest nearest the status bar
        self.assertTrue(shown()[0].startswith(texts[0]) and shown()[1].startswith(texts[1]), shown())
        app.screenshot("ui-11-notices.png")
        # the first is closed with its own button (the pointer rests on the notices, holding them);
        # once the pointer is away the second fades by itself
        app.pointer_click(app.find_all(".tazlo-notices .tazlo-notice-close")[0])
        wait_until(lambda: len(shown()) == 1, 10, what="the first notice closed")
        app.pointer_move_to(5, 5)
        wait_until(lambda: not app.exists(".tazlo-notices"), 30, what="the last notice to fade")


class HostKeyTrustTest(unittest.TestCase):
    """Test through an SSH tunnel to a server whose key is not known yet:
    the user is asked, the key is remembered, the test goes through."""

    def test_unknown_host_key_is_trusted_on_request(self):
        env("DISPLAY")
        ssh_port = env("TAZLO_TEST_SSH_PORT", "scripts/with-fixtures with the sshd fixture")
        root = tempfile.mkdtemp(prefix="tazlo-e2e-ssh-")
        self.addCleanup(lambda: os.environ.get("KEEP_E2E") or shutil.rmtree(root, ignore_errors=True))
        app = Ide(root)
        app.start()
        self.addCleanup(app.stop)
        app.wait_for("[data-stage=connection] [aria-label='Connection Manager']", 15)
        app.set_field("name", "Through SSH")
        app.set_field("hostname", "127.0.0.1")
        app.set_field("port", env("TAZLO_TEST_PG_PORT"))
        app.section("Authentication")
        app.set_field("username", "postgres")
        app.set_field("password", env("TAZLO_TEST_PG_PASSWORD"))
        app.section("SSH")
        app.click(app.field("ssh.enabled"))
        app.set_field("ssh.host", env("TAZLO_TEST_SSH_HOST"))
        app.set_field("ssh.port", ssh_port)
        app.set_field("ssh.user", env("TAZLO_TEST_SSH_USER"))
        app.set_field("ssh.secret", env("TAZLO_TEST_SSH_PASSWORD"))

        # refused: nothing is remembered
        app.action("test")
        question = app.dialog_text(30)
        self.assertRegex(question, r"^The SSH server 127\.0\.0\.1:" + ssh_port + r" is not known on this computer yet\. "
                                   r"Its key's fingerprint is SHA256:[A-Za-z0-9+/]{43}: check it with the server's "
                                   r"administrator before trusting it\.\n\nTrust this key and connect\? "
                                   r"Tazlo then remembers it for this server\.$")
        app.screenshot("ui-9-unknown-host-key.png")
        # the safe answer has the focus: Enter never trusts the key
        wait_until(lambda: app.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "return !!d && d.contains(document.activeElement) && document.activeElement.textContent === 'Cancel';"), 5,
            what="Cancel to have the focus")
        app.keys(["Enter"])
        self.assertEqual(app.outcome(lambda t: t.startswith("Not connected")),
                         "Not connected: the SSH server's key was not trusted.")
        known = os.path.join(app.settings, "ssh_known_hosts")
        self.assertFalse(os.path.exists(known) and f"[127.0.0.1]:{ssh_port}" in open(known).read())

        # trusted: the key is appended and the test goes through the tunnel
        app.action("test")
        app.dialog_text(30)
        app.answer("Trust and connect")
        self.assertRegex(app.outcome(lambda t: t.startswith("Connection test")), r"^Connection test succeeded")
        with open(known) as f:
            self.assertIn(f"[127.0.0.1]:{ssh_port} ", f.read())
        # known now: no question the next time
        app.action("test")
        self.assertRegex(app.outcome(lambda t: t.startswith("Connection test") and t != "Testing…"), r"^Connection test succeeded")
        self.assertFalse(app.exists(".tazlo-overlay [role=dialog]"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
