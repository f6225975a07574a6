"""What the end-to-end tests share about the fixture cluster: its variables,
SQL as the superuser, and a saved connection profile written by the program."""
import fcntl
import os
import shutil
import subprocess
import tempfile
import unittest

from webdriver import ELEMENT, wait_until


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run under scripts/with-fixtures")
    return value


def psql(sql, database="postgres", options=None):
    """The statement's output; `options` are server settings of the session (PGOPTIONS)."""
    more = {"PGOPTIONS": options} if options else {}
    return subprocess.run(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
         "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", database,
         "-c", sql],
        check=True, capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"), **more),
    ).stdout.strip()


def save_profile(app_class, folder, profile_id, name, database="postgres", more=(), extra=None):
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
                   "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True, **(extra or {})}
        ok, answer = first.invoke("save_connections", {"connections": [profile, *more]})
        assert ok, answer
    finally:
        first.stop(keep=True)


# Held by every test that changes root's crontab (the core tests take it too),
# also across test runs of other checkouts on the machine.
CRONTAB_LOCK = "/tmp/tazlo-crontab-test.lock"


def lock_crontab():
    """Waits for the crontab lock and answers a function that releases it."""
    fd = os.open(CRONTAB_LOCK, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)

    def release():
        fcntl.flock(fd, fcntl.LOCK_UN)
        os.close(fd)
    return release


def remove_crontab_lines(marker):
    """Takes the lines ending with `marker` out of root's crontab, leaving
    every other line as it is; answers whether there were any."""
    r = subprocess.run(["crontab", "-l"], capture_output=True, text=True)
    if r.returncode != 0:
        return False
    lines = r.stdout.splitlines(keepends=True)
    keep = [l for l in lines if not l.rstrip("\n").endswith(marker)]
    if len(keep) == len(lines):
        return False
    subprocess.run(["crontab", "-"], input="".join(keep), text=True, check=True)
    return True


def remove_folder(path):
    """Removes a test's temporary folder, unless KEEP_E2E asks to keep it."""
    if not os.environ.get("KEEP_E2E"):
        shutil.rmtree(path, ignore_errors=True)


class ProfileCase(unittest.TestCase):
    """A test class with a temporary folder `root` holding a saved profile of
    the fixture cluster. Subclasses name `app_class`, `profile_id`,
    `profile_name` and `folder_prefix`; `prepare` makes their objects before
    the profile is saved and `cleanup` drops them at the end."""
    app_class = None
    profile_id = ""
    profile_name = ""
    profile_database = "postgres"
    folder_prefix = "tazlo-e2e-"

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def cleanup(cls):
        pass

    @classmethod
    def more_profiles(cls):
        return ()

    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        cls.prepare()
        cls.root = tempfile.mkdtemp(prefix=cls.folder_prefix)
        save_profile(cls.app_class, cls.root, cls.profile_id, cls.profile_name,
                     database=cls.profile_database, more=cls.more_profiles())

    @classmethod
    def tearDownClass(cls):
        cls.cleanup()
        remove_folder(cls.root)

    def launch(self, connect=True):
        """Starts the program on the folder (ended after the test) and, unless
        told otherwise, connects the saved profile."""
        app = self.app_class(folder=self.root)
        app.start()
        # the shared folder stays for the class; a program's own temp folder goes
        self.addCleanup(app.stop)
        if connect:
            app.connect_saved(f"[data-connection-id='{self.profile_id}']")
        return app


class TableWindowCase(ProfileCase):
    """A profile case with a table of its own and SQL windows opened on the
    profile. Subclasses also name `table` and make it in `make_table`."""
    table = ""

    @classmethod
    def make_table(cls):
        raise NotImplementedError

    @classmethod
    def prepare(cls):
        cls.make_table()

    @classmethod
    def cleanup(cls):
        psql(f"drop table if exists {cls.table}")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.out = os.path.join(cls.root, "out")
        os.makedirs(cls.out)

    def open_window(self):
        """Starts the program, connects the saved profile and opens a SQL window."""
        app = self.launch()
        app.keys(["Control", "n"])
        return app


def tree_object(app, group, name, timeout=30):
    """The row of an object in the Object Browser: expands its group of the
    current schema and, when the tree does not draw the row (only the rows in
    view are drawn), types the name into the browser's search field."""
    from webdriver import ELEMENT
    for old in app.find_all(".tazlo-ob-search input"):
        if app.execute("return arguments[0].value", {ELEMENT: old}):
            app.fill(old, "")
    button = wait_until(lambda: app.find_all(f"[data-group={group}]:not([data-schema]) > button"), timeout,
                        what=f"the group {group}")[0]
    if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: button}) != "true":
        app.pointer_click(button)
    row = f"[data-group={group}]:not([data-schema]) [data-name='{name}']"
    try:
        return wait_until(lambda: (app.find_all(row) or [None])[0], 5, what=name)
    except TimeoutError:
        pass
    if not app.find_all(".tazlo-ob-search input"):
        app.pointer_click(app.find("[data-testid=object-browser] button[aria-label=Search]"))
    field = wait_until(lambda: (app.find_all(".tazlo-ob-search input") or [None])[0], 5, what="the search field")
    app.fill(field, name)
    return wait_until(lambda: (app.find_all(row) or [None])[0], 15, what=name)


def answer_guard_now(app):
    """Presses Run when the guard's question ("… Run it?") is the topmost
    dialog now; answers whether it was."""
    button = app.execute(
        "const o = [...document.querySelectorAll('.tazlo-overlay')].pop();"
        "if (!o || !o.textContent.includes('Run it?')) return null;"
        "return [...o.querySelectorAll('.tazlo-dialog-footer button')].find(b => b.textContent.trim() === 'Run') || null;")
    if not button:
        return False
    app.pointer_click(button[ELEMENT] if isinstance(button, dict) else button)
    return True


def wait_answering_guard(app, check, timeout, what):
    """Waits for `check` after an action the guard may ask about, pressing Run
    whenever it asks (on a busy machine its question can come after the
    action's own wait has begun)."""
    def step():
        done = check()
        if not done:
            try:
                answer_guard_now(app)
            except Exception:
                pass
        return done
    return wait_until(step, timeout, what=what)


def answer_guard(app):
    """The production guard may ask on a connection: answers Run when it does."""
    try:
        if "Run" in [app.text(b).strip() for b in app.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button")]:
            app.answer("Run", timeout=3)
    except Exception:
        pass
