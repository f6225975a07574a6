"""End-to-end: the start-up window, the Connection Manager and the main window
tried as a new user does, with real pointer clicks at the element's place and
real key presses, in the default (Fluent) look.

The runs share one home folder and follow each other."""
import json
import os
import shutil
import tempfile
import time
import unittest

from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, hold, wait_until

LOCAL = "E2E Person"
URI_NAME = "Reporting replica reached through a connection URI that carries its own password"
DATABASE = "tazlo_e2e_new_user"


def sessions_on(database):
    return int(psql(f"select count(*) from pg_stat_activity where datname = '{database}'"))


class NewUserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        env("TAZLO_TEST_PG_PORT")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-new-")
        psql(f"drop database if exists {DATABASE}")
        psql(f"create database {DATABASE}")

    @classmethod
    def tearDownClass(cls):
        try:
            psql(f"drop database if exists {DATABASE} with (force)")
        finally:
            if not os.environ.get("KEEP_E2E"):
                shutil.rmtree(cls.root, ignore_errors=True)

    def start(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop)
        return app

    # -- helpers -------------------------------------------------------------
    def press(self, app, css):
        """A real click on the element the selector finds."""
        el = app.wait_for(css)
        app.pointer_click(el)
        return el

    def act(self, app, name):
        self.press(app, f"[data-action='{name}']")

    def type_into(self, app, field, text):
        el = app.field(field)
        app.pointer_click(el)
        app.fill(el, text)

    def topmost_focus_is(self, app, label):
        return app.execute("const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
                           "return !!d && d.contains(document.activeElement) && "
                           "document.activeElement.textContent.trim() === arguments[0];", label)

    def stored(self, app):
        with open(os.path.join(app.settings, "connections.json")) as f:
            return json.load(f)

    def item(self, app, name):
        def find():
            el = app.execute(
                "return [...document.querySelectorAll('[data-connection-id]')]"
                ".find(l => l.querySelector('.tazlo-cm-item-name').textContent === arguments[0]) || null;", name)
            return el[ELEMENT] if el else None
        return wait_until(find, 10, what=f"the profile {name} in the list")

    def detail_of(self, app, name):
        return app.execute(
            "const li = [...document.querySelectorAll('[data-connection-id]')]"
            ".find(l => l.querySelector('.tazlo-cm-item-name').textContent === arguments[0]);"
            "return li ? li.querySelector('.tazlo-cm-item-detail').textContent : null;", name)

    # -- the start-up window ---------------------------------------------------
    def test_1_start_window(self):
        app = self.start()
        app.wait_for("[data-stage=connection] [aria-label='Connection Manager']", 15)
        # a typed password stays when the keyring box is unticked and the profile saved
        self.type_into(app, "name", LOCAL)
        self.type_into(app, "hostname", env("TAZLO_TEST_PG_HOST"))
        self.type_into(app, "port", env("TAZLO_TEST_PG_PORT"))
        self.type_into(app, "database", "postgres")
        self.press(app, "[data-section='Authentication']")
        self.type_into(app, "username", "postgres")
        self.type_into(app, "password", env("TAZLO_TEST_PG_PASSWORD"))
        self.press(app, "[data-field='savePassword']")
        self.assertFalse(app.execute("return document.querySelector(\"[data-field='savePassword']\").checked"))
        self.act(app, "save")
        self.assertEqual(app.outcome(lambda t: t.startswith("Saved")), f"Saved {LOCAL}.")
        self.assertEqual(app.execute("return document.querySelector(\"[data-field='password']\").value"),
                         env("TAZLO_TEST_PG_PASSWORD"))
        # the list says "password saved" only when one is stored
        self.assertEqual(self.detail_of(app, LOCAL), "postgres")
        self.act(app, "test")
        self.assertRegex(app.outcome(lambda t: t.startswith("Connection test")), r"^Connection test succeeded")

        # a new profile opens on General, even after another section was shown
        self.act(app, "new")
        wait_until(lambda: app.exists("[data-field='name']"), 5, what="General for a new profile")
        # a URI with its password: the password goes to the keyring, never into the file
        self.type_into(app, "name", URI_NAME)
        type_select = app.field("type")
        app.pointer_click(type_select)
        app.keys(["Escape"])
        app.click(app.find("[data-field='type'] option[value='URI']"))
        uri = (f"postgresql://postgres:{env('TAZLO_TEST_PG_PASSWORD')}@{env('TAZLO_TEST_PG_HOST')}:"
               f"{env('TAZLO_TEST_PG_PORT')}/{DATABASE}?application_name=e2e")
        self.type_into(app, "uri", uri)
        self.act(app, "save")
        self.assertEqual(app.outcome(lambda t: t.startswith("Saved")), f"Saved {URI_NAME}.")
        with open(os.path.join(app.settings, "connections.json")) as f:
            text = f.read()
        self.assertNotIn(env("TAZLO_TEST_PG_PASSWORD"), text)
        saved_uri = [p for p in self.stored(app) if p["name"] == URI_NAME][0]["uri"]
        self.assertEqual(saved_uri, f"postgresql://postgres@{env('TAZLO_TEST_PG_HOST')}:{env('TAZLO_TEST_PG_PORT')}/"
                                    f"{DATABASE}?application_name=e2e")
        ok, loaded = app.invoke("load_connections")
        self.assertTrue(ok, loaded)
        self.assertEqual([p.get("password") for p in loaded if p["name"] == URI_NAME], [env("TAZLO_TEST_PG_PASSWORD")])
        # no user name: no stray separator
        self.assertEqual(self.detail_of(app, URI_NAME), "password saved")
        # a long name is cut with an ellipsis and shown whole as the tooltip
        li = self.item(app, URI_NAME)
        self.assertEqual(app.cmd("GET", f"/element/{li}/attribute/title"), URI_NAME)
        self.assertTrue(app.execute(
            "const s = arguments[0].querySelector('.tazlo-cm-item-name');"
            "return s.scrollWidth > s.clientWidth && getComputedStyle(s).textOverflow === 'ellipsis';", {ELEMENT: li}))
        # the fields kept from other tools are read-only, with readable labels
        self.press(app, "[data-section='General']")
        self.press(app, ".tazlo-cm-kept summary")
        self.assertTrue(app.execute("return document.querySelector(\"[data-field='sidOrService']\").readOnly"))
        self.assertIn("SID or service name", app.text(app.find(".tazlo-cm-kept")))
        app.screenshot("new-user-1-profiles.png")

        # Delete asks with the safe answer focused: Enter keeps the profile
        self.act(app, "delete")
        wait_until(lambda: self.topmost_focus_is(app, "Cancel"), 5, what="Cancel to have the focus")
        self.assertTrue(app.dialog_text().startswith(f"Delete the connection {URI_NAME}?"))
        app.screenshot("new-user-2-delete-question.png")
        app.keys(["Enter"])
        wait_until(lambda: not app.exists(".tazlo-overlay [role=dialog]"), 5, what="the question to close")
        self.assertIn(URI_NAME, [p["name"] for p in self.stored(app)])
        # Delete drops an unsaved draft (after asking about its edits)
        self.act(app, "new")
        self.type_into(app, "name", "Never saved")
        self.act(app, "delete")
        wait_until(lambda: self.topmost_focus_is(app, "Cancel"), 5, what="Cancel to have the focus")
        app.answer("Discard")
        wait_until(lambda: not app.exists("[data-draft]"), 5, what="the draft to go")
        self.assertEqual(len(self.stored(app)), 2)

        # the desktop's close with unsaved edits asks first, and Cancel keeps the window
        app.pointer_click(self.item(app, LOCAL))
        self.type_into(app, "database", "template1")
        app.wm_close()
        self.assertEqual(app.dialog_text(), f"Discard the changes to {LOCAL}?")
        app.screenshot("new-user-3-close-with-edits.png")
        app.answer("Cancel")
        wait_until(lambda: not app.exists(".tazlo-overlay [role=dialog]"), 10, what="the question to close")
        self.assertTrue(app.running())
        self.assertEqual(app.execute("return document.querySelector(\"[data-field='database']\").value"), "template1")
        self.type_into(app, "database", "postgres")

        # Connect with unsaved edits asks: save and connect, connect without saving, or cancel
        self.press(app, "[data-field='showAllDatabases']")
        self.act(app, "connect")
        self.assertEqual(app.dialog_text(), f"Save the changes to {LOCAL} before connecting?")
        app.screenshot("new-user-4-connect-with-edits.png")
        app.answer("Cancel")
        wait_until(lambda: not app.exists(".tazlo-overlay [role=dialog]"), 10, what="the question to close")
        self.assertTrue(app.exists("[data-stage=connection]"))
        self.assertFalse(self.stored(app)[0].get("showAllDatabases"))
        self.act(app, "connect")
        app.dialog_text()
        app.answer("Save and connect")
        app.wait_for("[data-stage=app]", 30)
        self.assertEqual([p.get("showAllDatabases") for p in self.stored(app) if p["name"] == LOCAL], [True])
        # the password typed without the keyring was used for this run
        self.assertIn(f"Connected to {LOCAL}", app.status() or "")
        app.run_command("app.exit")
        app.dialog_text()
        app.answer("Exit", closes_window=True)
        self.assertEqual(app.exit_status(20), 0)

    # -- the main window -------------------------------------------------------
    def test_2_main_window(self):
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        # the password of LOCAL was not kept: type it again, connect the URI profile instead
        app.pointer_click(self.item(app, URI_NAME))
        self.act(app, "connect")
        app.wait_for("[data-stage=app]", 30)
        wait_until(lambda: "Connected to" in (app.status() or ""), 15, what="the connection")

        # Home opens the Home page; Escape closes it, its rail runs Preferences
        self.press(app, ".tazlo-titlebar-home")
        app.wait_for(".tazlo-home[aria-label=Home] .tazlo-home-rail")
        self.assertTrue(app.exists(".tazlo-home [data-home-start='file.newSql']"))
        app.screenshot("new-user-5-home-page.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-home[aria-label=Home]"), 5, what="the Home page to close")
        self.press(app, ".tazlo-titlebar-home")
        self.press(app, ".tazlo-home-rail [data-command='file.preferences']")
        dialog = "[role=dialog][aria-label=Preferences]"
        app.wait_for(dialog, 10)

        # the keyboard page is a draft: Escape closes the dialog and drops the change
        self.press(app, dialog + " [data-tree-page='keyboard.shortcuts']")
        app.click(app.find(dialog + " select[data-field='keyboard.preset'] option[value='sqldeveloper']"))
        wait_until(lambda: "F11" in app.text(app.find(dialog + " button[aria-label^='Shortcut for Commit:']")), 5,
                   what="the draft keymap")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(dialog), 5, what="Preferences to close")
        path = os.path.join(app.settings, "preferences.json")
        if os.path.exists(path):
            with open(path) as f:
                self.assertNotEqual(json.load(f).get("user", {}).get("keyboard.preset"), "sqldeveloper")

        # a ribbon group's drop-down lies on top, takes a real click, and works from the keyboard
        group = self.press(app, ".tazlo-ribbon [data-entry='file.connections'] button")
        item = app.wait_for(".tazlo-ribbon-dropdown [role=menuitem]")
        r = app.rect(item)
        self.assertTrue(app.execute(
            "const e = document.elementFromPoint(arguments[0], arguments[1]);"
            "return !!e && e.closest('[role=menuitem]') === arguments[2];",
            int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2), {ELEMENT: item}),
            app.element_at(int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)))
        app.screenshot("new-user-6-ribbon-drop-down.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-ribbon-dropdown"), 5, what="the drop-down to close")
        self.assertTrue(app.execute("return document.activeElement === arguments[0]", {ELEMENT: group}))
        app.keys(["ArrowDown"])
        wait_until(lambda: app.execute("return !!document.activeElement.closest('.tazlo-ribbon-dropdown')"), 5,
                   what="Down to enter the list")
        self.assertIn("Connection Manager", app.focused())
        app.keys(["Enter"])

        # the Connection Manager holds the focus; the page behind is inert
        manager = ".tazlo-overlay [aria-label='Connection Manager']"
        app.wait_for(manager + " [data-connection-id]")
        wait_until(lambda: app.execute(f"return document.querySelector(\"{manager}\").contains(document.activeElement)"), 5,
                   what="the focus in the manager")
        self.assertTrue(app.execute("return document.querySelector('[data-testid=main-window]').closest('[inert]') !== null"))
        for _ in range(25):
            app.keys(["Tab"])
            self.assertTrue(app.execute(f"return document.querySelector(\"{manager}\").contains(document.activeElement)"),
                            app.focused())
        app.keys(["Shift", "Tab"])
        self.assertTrue(app.execute(f"return document.querySelector(\"{manager}\").contains(document.activeElement)"))
        windows = len(app.execute("return window.__tazloShell.windows()"))
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(manager), 5, what="Escape to close the manager")
        self.assertEqual(len(app.execute("return window.__tazloShell.windows()")), windows)
        self.assertFalse(app.exists("[inert]"))

        # Help › User Manual opens the manual
        self.press(app, "nav[aria-label='Main menu'] button:nth-child(6)")
        self.press(app, ".tazlo-ribbon [data-entry='help.userManual'] button")
        app.wait_for(".tazlo-manual", 5)
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-manual"), 5, what="the manual to close")

        # File › New › Report opens a report window
        self.press(app, "nav[aria-label='Main menu'] button:nth-child(1)")
        self.press(app, ".tazlo-ribbon [data-entry='file.new'] button")
        item = wait_until(lambda: next((b for b in app.find_all(".tazlo-ribbon-dropdown-item")
                                        if app.text(b).strip() == "Report"), None), 5, what="File › New › Report")
        app.pointer_click(item)
        app.wait_for("[data-testid=report-window]", 10)

        # the right panel's active tab is shown whole
        reports = app.find(".tazlo-dock-right [data-dock-tab='reports'] .tazlo-dock-tab-title")
        app.pointer_click(reports, dx=4)
        wait_until(lambda: app.exists(".tazlo-dock-right [data-dock-tab='reports'].tazlo-active"), 5, what="Reports to be active")
        app.wait_frame()
        self.assertTrue(app.execute(
            "const t = document.querySelector('.tazlo-dock-right .tazlo-dock-tab.tazlo-active');"
            "const s = t.querySelector('.tazlo-dock-tab-title'); const row = t.parentElement.getBoundingClientRect();"
            "const r = t.getBoundingClientRect();"
            "return s.textContent === 'Reports' && s.scrollWidth <= s.clientWidth && r.left >= row.left - 1 && r.right <= row.right + 1;"))
        app.screenshot("new-user-7-reports-tab.png")

        # the window keeps the size the layout needs; the status bar does not overlap
        app.invoke("plugin:window|unmaximize")
        self.assertEqual(app.invoke("plugin:window|set_size", {"width": 640, "height": 400}), (True, None))
        app.wait_window_settled()
        size = app.invoke("plugin:window|inner_size")[1]
        self.assertGreaterEqual(size["width"], 1024)
        self.assertGreaterEqual(size["height"], 640)
        self.assertTrue(app.execute(
            "const a = document.querySelector('.tazlo-statusbar-right').getBoundingClientRect();"
            "const z = document.querySelector('.tazlo-zoom').getBoundingClientRect();"
            "return a.right <= z.left + 1 && document.documentElement.scrollWidth <= window.innerWidth;"))
        app.screenshot("new-user-8-smallest-window.png")
        app.run_command("app.exit")
        app.dialog_text()
        app.answer("Exit", closes_window=True)
        self.assertEqual(app.exit_status(20), 0)

    # -- connecting and cancelling -------------------------------------------
    def test_3_cancelled_connects_leave_nothing_open(self):
        app = self.start()
        app.wait_for("[data-stage=connection]", 15)
        app.pointer_click(self.item(app, LOCAL))
        self.press(app, "[data-section='Authentication']")
        self.type_into(app, "password", env("TAZLO_TEST_PG_PASSWORD"))
        self.act(app, "connect")
        app.wait_for("[data-stage=app]", 30)
        wait_until(lambda: "Connected to" in (app.status() or ""), 15, what="the connection")
        title = app.invoke("plugin:window|title")[1]
        chip = lambda: app.text(app.find(".tazlo-titlebar-connection"))
        active = chip()

        # Close during "Connecting…": the switch is called off and its session closed
        before = sessions_on(DATABASE)
        app.run_command("connection.manager")
        manager = ".tazlo-overlay [aria-label='Connection Manager']"
        app.wait_for(manager + " [data-connection-id]")
        app.pointer_click(self.item(app, URI_NAME))
        self.press(app, "[data-section='On connect']")
        self.type_into(app, "beforeConnect", "sleep 3")
        self.press(app, "[data-field='beforeConnectWait']")
        self.act(app, "connect")
        app.dialog_text()
        app.answer("Connect without saving")
        app.wait_for("[data-action='cancel-connect']", 5)
        self.assertEqual(app.outcome(lambda t: bool(t)), "Connecting…")
        app.screenshot("new-user-9-connecting.png")
        self.act(app, "close")
        self.assertEqual(app.dialog_text(), f"Discard the changes to {URI_NAME}?")
        app.answer("Discard")
        wait_until(lambda: not app.exists(manager), 5, what="the manager to close")
        hold(4.5, "the cancelled connect changes nothing")
        self.assertEqual(app.invoke("plugin:window|title")[1], title)
        self.assertEqual(chip(), active)
        wait_until(lambda: sessions_on(DATABASE) <= before, 10, what="the cancelled connect's session to close")

        # Cancel in the uncommitted-changes question: no session of the other profile is left
        window = app.execute("return window.__tazloShell.openWindow({sql: '', title: 'Orders'});")
        ok, profiles = app.invoke("load_connections")
        session = [p["id"] for p in profiles if p["name"] == LOCAL][0] + ":" + window
        app.execute("window.__tazloShell.reportWindowState(arguments[0], {sessionId: arguments[1], transactionOpen: true});",
                    window, session)
        app.run_command("connection.manager")
        app.wait_for(manager + " [data-connection-id]")
        app.pointer_click(self.item(app, URI_NAME))
        self.act(app, "connect")
        self.assertEqual(app.dialog_text(30), "Orders has uncommitted changes.\n\nCommit them before you switch the connection?")
        app.answer("Don't commit")
        wait_until(lambda: app.dialog_text().startswith("Roll back"), 10, what="the roll back question")
        app.answer("Cancel")
        self.assertEqual(app.outcome(lambda t: t.startswith("Connection not")), "Connection not switched.")
        self.assertTrue(app.exists(manager))
        wait_until(lambda: sessions_on(DATABASE) <= before, 10, what="the new profile's session to close")
        self.assertEqual(app.invoke("plugin:window|title")[1], title)
        app.screenshot("new-user-10-not-switched.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
