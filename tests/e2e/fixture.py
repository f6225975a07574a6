"""What the end-to-end tests share about the fixture cluster: its variables,
SQL as the superuser, and a saved connection profile written by the program."""
import os
import shutil
import subprocess
import tempfile
import unittest

from webdriver import wait_until


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run under scripts/with-fixtures")
    return value


def psql(sql, database="postgres"):
    return subprocess.run(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
         "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", database,
         "-c", sql],
        check=True, capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")),
    ).stdout.strip()


def save_profile(app_class, folder, profile_id, name, database="postgres", more=()):
    """Starts the program in the folder once and has it save a Basic profile
    of the fixture cluster, password in the keyring (and the profiles of
    `more` after it)."""
    first = app_class(folder=folder)
    first.start()
    try:
        wait_until(lambda: first.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15,
                   what="the command bridge")
        profile = {"id": profile_id, "name": name, "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                   "port": env("TAZLO_TEST_PG_PORT"), "database": database, "username": "postgres",
                   "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True}
        ok, answer = first.invoke("save_connections", {"connections": [profile, *more]})
        assert ok, answer
    finally:
        first.stop(keep=True)


class TableWindowCase(unittest.TestCase):
    """A test class with a table of its own, a temporary folder holding a saved
    profile of the fixture cluster, and SQL windows opened on that profile.
    Subclasses name `app_class`, `table`, `profile_id`, `profile_name`,
    `folder_prefix` and make the table in `make_table`."""
    app_class = None
    table = ""
    profile_id = ""
    profile_name = ""
    folder_prefix = "tazlo-e2e-"

    @classmethod
    def make_table(cls):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        cls.make_table()
        cls.root = tempfile.mkdtemp(prefix=cls.folder_prefix)
        cls.out = os.path.join(cls.root, "out")
        os.makedirs(cls.out)
        save_profile(cls.app_class, cls.root, cls.profile_id, cls.profile_name)

    @classmethod
    def tearDownClass(cls):
        psql(f"drop table if exists {cls.table}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def open_window(self):
        """Starts the program, connects the saved profile and opens a SQL window."""
        app = self.app_class(folder=self.root)
        app.start()
        self.addCleanup(app.stop, True)
        app.wait_window_settled()  # clicks on a window still being placed can miss
        app.click(app.wait_for(f"[data-connection-id='{self.profile_id}']", 30))
        app.click(app.find("[data-action='connect']"))
        app.wait_for("[data-stage=app]", 30)
        app.keys(["Control", "n"])
        return app
