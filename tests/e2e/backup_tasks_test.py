"""End-to-end: the Backup/Restore window and the Tasks window on the real
executable against the fixture cluster. Backup… from the ribbon writes a
custom archive that pg_restore lists; Stop on a backup waiting for a lock
ends "Stopped" with no file under its name; a restore of chosen items (one
unticked and ticked again) and of the whole archive put the rows back, the
whole one with its operator family; Open psql starts the terminal found on
PATH; a saved backup task runs, is scheduled in the real crontab, its line
runs in cron's environment, and Delete takes the line out."""
import glob
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from fixture import env, lock_crontab, psql, remove_crontab_lines, save_profile
from grid_test import Ide
from webdriver import ELEMENT, wait_until

DB = "tazlo_e2e_bk"
WHOLE = "tazlo_e2e_bk_whole"
PART = "tazlo_e2e_bk_part"
PROFILE_ID = "e2e-bk"
TASK_MARK = "# tazlo-task:new-backup"
SOCKET_ID = "e2e-bk-pgpass"
ROWS = 40000


def crontab_text():
    r = subprocess.run(["crontab", "-l"], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else ""


class Tool(Ide):
    def ribbon(self, menu, entry, item=None):
        """Pointer clicks: the menu bar's entry, the ribbon button, then its drop-down item."""
        for b in self.find_all("nav[aria-label='Main menu'] button"):
            if self.text(b).strip() == menu:
                self.pointer_click(b)
                break
        else:
            raise AssertionError(f"no menu {menu}")
        self.pointer_click(self.wait_for(f".tazlo-ribbon [data-entry='{entry}'] button"))
        if item:
            def find():
                for b in self.find_all(".tazlo-ribbon-dropdown [role=menuitem]"):
                    if self.text(b).strip().startswith(item):
                        return b
                return None
            self.pointer_click(wait_until(find, 10, what=f"the ribbon item {item}"))

    def button(self, label, within="", timeout=15):
        def find():
            for b in self.find_all(f"{within} button"):
                if self.text(b).strip() == label and self.execute("return arguments[0].offsetParent !== null", b):
                    return b
            return None
        return wait_until(find, timeout, what=f"the button {label}")

    def value(self, css):
        return self.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", css)

    def pg(self):
        """The shown Backup/Restore window."""
        wid = wait_until(lambda: self.execute(
            "const w = [...document.querySelectorAll('.pg-window')].find(e => e.offsetParent !== null);"
            "return w ? w.dataset.windowId : null;"), 15, what="a Backup/Restore window")
        return f".pg-window[data-window-id='{wid}']"

    def job_state(self, accept, timeout=60):
        return wait_until(lambda: (lambda t: t if t and accept(t) else None)(self.value(self.pg() + " [data-testid=pg-job-state]")),
                          timeout, what="the job's state")

    def set_input(self, css, text):
        self.fill(self.wait_for(css), text)

    def labelled_check(self, text, within):
        def find():
            for label in self.find_all(within + " label.tazlo-check"):
                if self.execute("return arguments[0].textContent", {ELEMENT: label}).strip() == text:
                    return self._lookup(f"/element/{label}/element", "input")[ELEMENT]
            return None
        return wait_until(find, 10, what=f"the check box {text}")

    def notices(self):
        return self.execute("return document.body.innerText")


@unittest.skipUnless(shutil.which("crontab"), "crontab is not installed")
class BackupTasksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        for db in (DB, WHOLE, PART):
            psql(f"drop database if exists {db} with (force)")
        psql(f"create database {DB}")
        psql(f"create schema shop; create table shop.items as select g as id, md5(g::text) as h from generate_series(1, {ROWS}) g;"
             " alter table shop.items add primary key (id);"
             " create table shop.notes as select g as id, 'note ' || g as t from generate_series(1, 10) g;"
             " create operator family shop.e2e_family using btree", DB)
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-backup-")
        cls.out = os.path.join(cls.root, "out")
        os.makedirs(cls.out)
        # a terminal emulator that records how it was started
        cls.bin = os.path.join(cls.root, "bin")
        os.makedirs(cls.bin)
        cls.terminal_record = os.path.join(cls.root, "terminal.txt")
        with open(os.path.join(cls.bin, "x-terminal-emulator"), "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{cls.terminal_record}.part'\n"
                    f"env | grep '^PG' | sort >> '{cls.terminal_record}.part'\nmv '{cls.terminal_record}.part' '{cls.terminal_record}'\n")
        os.chmod(os.path.join(cls.bin, "x-terminal-emulator"), 0o755)
        # cron's environment reaches no keyring: the task's profile leaves its
        # password to PostgreSQL's password file
        file_profile = {"id": SOCKET_ID, "name": "E2E Backup password file", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                        "port": env("TAZLO_TEST_PG_PORT"), "database": DB, "username": "postgres", "savePassword": False}
        # a password command logs in unattended too; a profile with none from anywhere does not
        command_profile = {**file_profile, "id": "e2e-backup-cmd", "name": "E2E Backup password command",
                           "passwordSource": {"kind": "command", "command": f"echo {env('TAZLO_TEST_PG_PASSWORD')}"}}
        bare_profile = {**file_profile, "id": "e2e-backup-bare", "name": "E2E Backup no password", "username": "nobody_e2e"}
        save_profile(Tool, cls.root, PROFILE_ID, "E2E Backup", database=DB, more=[file_profile, command_profile, bare_profile])
        pgpass = os.path.join(cls.root, "home", ".pgpass")
        with open(pgpass, "w") as f:
            f.write(f"{env('TAZLO_TEST_PG_HOST')}:{env('TAZLO_TEST_PG_PORT')}:*:postgres:{env('TAZLO_TEST_PG_PASSWORD')}\n")
        os.chmod(pgpass, 0o600)
        cls.app = Tool(folder=cls.root, env={"PATH": cls.bin + os.pathsep + os.environ.get("PATH", "")})
        cls.app.start()
        app = cls.app
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(True)
        # a failed test may leave its line: only that line goes
        release = lock_crontab()
        try:
            remove_crontab_lines(TASK_MARK)
        finally:
            release()
        for db in (DB, WHOLE, PART):
            psql(f"drop database if exists {db} with (force)")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def test_1_backup_from_the_ribbon(self):
        app = self.app
        app.ribbon("Tools", "tools.backupRestore", "Backup…")
        pg = app.pg()
        wait_until(lambda: "pg_dump" in (app.value(pg + " [data-testid=pg-note]") or ""), 20, what="the program in the note line")
        self.assertIn(f"The whole database ({DB})", app.text(app.find(pg)))
        target = os.path.join(self.out, "shop.backup")
        app.set_input(pg + " [data-testid=backup-file]", target)
        app.pointer_click(app.button("Start backup", pg))
        self.assertEqual(app.job_state(lambda t: t in ("Completed", "Failed")), "Completed", app.value(pg + " [data-testid=pg-log]"))
        log = app.value(pg + " [data-testid=pg-log]")
        self.assertIn(f"Back up the database {DB} to {target}", log)
        self.assertIn("pg_dump ", log)
        self.assertRegex(log, r"MB written to .*shop\.backup\. \(\d+\.\d s\)|kB written to .*shop\.backup\. \(\d+\.\d s\)")
        wait_until(lambda: "written to" in app.notices(), 10, what="the notice")
        app.screenshot("backup-restore-backup.png")
        listing = subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "pg_restore"), "-l", target],
                                 check=True, capture_output=True, text=True).stdout
        self.assertIn("TABLE DATA shop items", listing)

    def test_1b_directory_backup_keeps_a_folder_of_the_users(self):
        """A directory-format backup onto a folder holding the user's own file
        fails before pg_dump starts, and the folder keeps its file."""
        app = self.app
        docs = os.path.join(self.out, "mydocs")
        os.makedirs(docs)
        with open(os.path.join(docs, "thesis.txt"), "wb") as f:
            f.write(b"chapter 1\n\xff")
        app.ribbon("Tools", "tools.backupRestore", "Backup…")
        pg = app.pg()
        app.click(app.wait_for(pg + " select option[value='directory']"))
        wait_until(lambda: app.find_all(pg + " input[aria-label='Folder']"), 10, what="the folder field")
        app.set_input(pg + " [data-testid=backup-file]", docs + "/")
        # no job has a state before one starts
        app.press_until(lambda: app.button("Start backup", pg), lambda: app.value(pg + " [data-testid=pg-job-state]"),
                        "a job's state")
        self.assertEqual(app.job_state(lambda t: t in ("Completed", "Failed")), "Failed")
        log = app.value(pg + " [data-testid=pg-log]")
        self.assertIn("holds thesis.txt, which is not part of a backup", log)
        self.assertNotIn("pg_dump ", log)
        app.screenshot("backup-restore-directory-refused.png")
        self.assertEqual(os.listdir(docs), ["thesis.txt"])
        with open(os.path.join(docs, "thesis.txt"), "rb") as f:
            self.assertEqual(f.read(), b"chapter 1\n\xff")
        self.assertEqual([n for n in os.listdir(self.out) if ".tazlo-" in n], [])

    def test_2_stop_a_backup_waiting_for_a_lock(self):
        app = self.app
        pg = app.pg()
        holder = subprocess.Popen(
            [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"),
             "-U", "postgres", "-d", DB, "-c", "begin", "-c", "lock table shop.notes in access exclusive mode", "-c", "select pg_sleep(120)"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, PGAPPNAME="e2e-lock-holder", PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        try:
            wait_until(lambda: psql(f"select count(*) from pg_locks l join pg_class c on c.oid = l.relation"
                                    f" where c.relname = 'notes' and l.mode = 'AccessExclusiveLock' and l.granted", DB) == "1",
                       15, what="the lock of psql")
            target = os.path.join(self.out, "locked.backup")
            app.set_input(pg + " [data-testid=backup-file]", target)
            app.pointer_click(app.button("Start backup", pg))
            app.job_state(lambda t: t == "Running")
            app.wait_for(pg + " progress.pg-progress")
            wait_until(lambda: psql("select count(*) from pg_stat_activity where wait_event_type = 'Lock'"
                                    " and query ilike 'lock table%'", DB) != "0", 20, what="pg_dump waiting for the lock")
            app.screenshot("backup-restore-running.png")
            # the earlier backup's notice would go by itself and move Stop down
            app.dismiss_notices()
            stop = app.button("Stop", pg)
            r = app.rect(stop)
            at = (int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2))
            app.pointer_click(stop)
            self.assertIn("Stop the backup? The backup is left unfinished: do not restore it.", app.dialog_text())
            app.answer("Stop")
            self.assertEqual(app.job_state(lambda t: t in ("Stopped", "Completed", "Failed"), 30), "Stopped")
            self.assertFalse(os.path.exists(target))
            self.assertEqual(glob.glob(target + "*"), [])
            self.assertTrue(app.button("Save the log…", pg))
            # where Stop was, a late click finds Stop (now disabled), not Save the log…
            self.assertIn(">Stop<", app.element_at(*at))
            self.assertIn("disabled", app.element_at(*at))
        finally:
            # the server notices the client's end only after the sleep: end its session
            psql("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'e2e-lock-holder'")
            holder.kill()
            holder.wait()

    def restore_into(self, database, untick=(), from_ribbon=False):
        app = self.app
        if from_ribbon:
            app.ribbon("Tools", "tools.backupRestore", "Restore…")
            wait_until(lambda: app.execute("return [...document.querySelectorAll('.pg-window')]"
                                           ".some(e => e.offsetParent !== null && e.querySelector('[data-testid=restore-file]'))"),
                       15, what="a Restore window")
            self.assertEqual(app.value("[data-testid='status-text']"), "Restore")
        pg = app.pg()
        app.pointer_click(app.button("Restore", pg + " .pg-toolbar"))
        app.set_input(pg + " [data-testid=restore-file]", os.path.join(self.out, "shop.backup"))
        app.set_input(pg + " [data-testid=restore-database]", database)
        app.pointer_click(app.button("Choose what to restore…", pg))
        count = wait_until(lambda: (lambda t: t if t and "items chosen" in t else None)(app.value(pg + " [data-testid=pg-items-count]")),
                           20, what="the item list")
        total = int(count.split(" of ")[1].split()[0])
        self.assertEqual(count, f"{total} of {total} items chosen.")
        app.set_input(pg + " input[aria-label=Filter]", "shop")
        items = pg + " .pg-items"
        try:
            table = app.labelled_check("TABLE  shop.items", items)
        except TimeoutError:
            app.screenshot("backup-restore-failed-items.png")
            raise
        app.pointer_click(table)
        wait_until(lambda: app.value(pg + " [data-testid=pg-items-count]") == f"{total - 1} of {total} items chosen.", 10, what="one unticked")
        app.pointer_click(app.labelled_check("TABLE  shop.items", items))
        for label in untick:
            app.pointer_click(app.labelled_check(label, items))
        chosen = total - len(untick)
        wait_until(lambda: app.value(pg + " [data-testid=pg-items-count]") == f"{chosen} of {total} items chosen.", 10, what="the chosen count")
        app.set_input(pg + " input[aria-label=Filter]", "")
        app.pointer_click(app.button("Start restore", pg))
        question = app.dialog_text()
        self.assertIn(f"restores into the database {database}", question)
        self.assertIn("Connection: E2E Backup", question)
        app.answer("Restore")
        state = app.job_state(lambda t: t in ("Completed", "Failed", "Stopped"), 60)
        self.assertEqual(state, "Completed", app.value(pg + " [data-testid=pg-log]"))
        self.assertIn("Restore completed.", app.value(pg + " [data-testid=pg-log]"))

    def test_3_restore_chosen_items_in_listing_order(self):
        psql(f"create database {PART}")
        self.restore_into(PART, untick=("TABLE  shop.notes", "TABLE DATA  shop.notes"), from_ribbon=True)
        self.assertEqual(psql("select count(*), sum(id) from shop.items", PART), psql("select count(*), sum(id) from shop.items", DB))
        self.assertEqual(psql("select count(*) from pg_class where relname = 'notes'", PART), "0")
        self.app.screenshot("backup-restore-restore.png")

    def test_4_restore_everything_with_what_the_listing_leaves_out(self):
        psql(f"create database {WHOLE}")
        self.restore_into(WHOLE)
        self.assertEqual(psql("select count(*), sum(id) from shop.items", WHOLE), psql("select count(*), sum(id) from shop.items", DB))
        self.assertEqual(psql("select count(*) from shop.notes", WHOLE), "10")
        self.assertEqual(psql("select count(*) from pg_opfamily where opfname = 'e2e_family'", WHOLE), "1")

    def test_5_open_psql(self):
        app = self.app
        pg = app.pg()
        if os.path.exists(self.terminal_record):
            os.remove(self.terminal_record)
        app.pointer_click(app.button("Open psql", pg + " .pg-toolbar"))
        wait_until(lambda: os.path.exists(self.terminal_record), 20, what="the terminal's record")
        with open(self.terminal_record) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:3], ["-T", "psql - E2E Backup", "-e"])
        self.assertTrue(lines[3].endswith("/psql"), lines)
        self.assertIn(f"PGDATABASE={DB}", lines)
        wait_until(lambda: "opened in a terminal." in app.notices(), 10, what="the psql notice")
        # the same from the ribbon: the answer is the status text
        os.remove(self.terminal_record)
        app.ribbon("Tools", "tools.backupRestore", "Open psql")
        wait_until(lambda: os.path.exists(self.terminal_record), 20, what="the terminal's second record")
        wait_until(lambda: "opened in a terminal." in (app.value("[data-testid='status-text']") or ""), 10, what="the status text")

    def test_6_tasks_create_run_schedule_delete(self):
        app = self.app
        app.ribbon("Tools", "tools.tasks")
        app.pointer_click(app.wait_for(".tk-window button[title='A new task: Backup (pg_dump)']"))
        form = ".tk-window [data-testid=task-form]"
        app.wait_for(form)
        wait_until(lambda: app.find_all(".tk-window [data-task-id='new-backup']"), 10, what="the new task in the list")
        self.assertEqual(app.value(form + " [data-testid=task-command]"), "tazlo-community --run-task new-backup")
        # the hint only where no keyring, command or password file gives the password
        app.click(app.wait_for(form + " select option[value='e2e-backup-bare']"))
        wait_until(lambda: "password is not saved" in app.text(app.find(form)), 10, what="the password hint")
        for profile_id in ["e2e-backup-cmd", SOCKET_ID]:
            app.click(app.wait_for(form + f" select option[value='{profile_id}']"))
            wait_until(lambda: not app.find_all(form + " [data-task-password]"), 10, what=f"no hint for {profile_id}")
        app.set_input(form + " input.tazlo-input", "Nightly e2e")
        target = os.path.join(self.out, "task_{date}.backup")
        app.set_input(form + " [data-testid=task-backup-file]", target)
        app.pointer_click(app.button("Save", form))
        wait_until(lambda: "Task Nightly e2e saved." in app.notices(), 10, what="the saved notice")
        app.pointer_click(app.button("Run Now", form))
        try:
            log = wait_until(lambda: (lambda t: t if t and "Done: Backup written to" in t else None)(app.value(form + " [data-testid=task-log]")),
                             60, what="the run's log")
        except TimeoutError:
            app.screenshot("tasks-failed-run.png")
            raise
        self.assertIn("Nightly e2e (backup)", log)
        self.assertIn("pg_dump ", log)
        wait_until(lambda: (app.value(form + " [data-testid=task-last-run-line]") or "").endswith("Done"), 15, what="the last run")
        self.assertEqual(len(glob.glob(os.path.join(self.out, "task_*.backup"))), 1)
        # another test run on this machine may schedule the same task id: one at a time
        self.addCleanup(lock_crontab())
        app.pointer_click(app.button("Schedule", form))
        wait_until(lambda: "In your crontab." in app.notices(), 20, what="the crontab notice")
        line = [l for l in crontab_text().splitlines() if l.endswith("# tazlo-task:new-backup")]
        self.assertEqual(len(line), 1, crontab_text())
        self.assertTrue(line[0].startswith("0 2 * * * '"), line[0])
        self.assertIn(os.path.realpath(app.binary), line[0])
        app.wait_for(".tk-window button[title='Copy']")
        app.screenshot("tasks-window.png")

        # the line's command as cron runs it: a bare environment and a short PATH
        command = line[0][line[0].index("'"):line[0].rindex(" # tazlo-task:")]
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        before = self.last_run_at()
        # the run's time is kept to the second: the next one must differ
        second = int(time.time())
        wait_until(lambda: int(time.time()) > second, 5, what="the next second")
        r = subprocess.run(["env", "-i", f"HOME={app.home}", f"XDG_DATA_HOME={app.data}", "LOGNAME=root", "SHELL=/bin/sh",
                            "PATH=/usr/bin:/bin", f"XDG_RUNTIME_DIR={runtime}", "/bin/sh", "-c", command],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Done: Backup written to", r.stdout)
        after = self.last_run_at()
        self.assertNotEqual(before, after)
        # the open window shows the run from outside without being reopened
        wait_until(lambda: app.value(".tk-window [data-task-id='new-backup'] [data-testid=task-last-run]") == f"Done {after}", 15,
                   what="the cron run as the last run")
        self.assertTrue((app.value(form + " [data-testid=task-last-run-line]") or "").startswith(f"Last run {after}"))
        app.screenshot("tasks-outside-run.png")
        self.assertIn("daily 02:00", app.text(app.find(".tk-window [data-task-id='new-backup']")))

        app.pointer_click(app.wait_for(".tk-window [data-task-id='new-backup']"))
        app.pointer_click(app.button("Delete", form))
        self.assertIn("Delete the task Nightly e2e? Its schedule is taken out of the system's scheduler too.", app.dialog_text())
        app.answer("Delete")
        wait_until(lambda: "No tasks yet: add one above." in app.text(app.find(".tk-window")), 15, what="the empty list")
        self.assertNotIn("# tazlo-task:new-backup", crontab_text())

    def last_run_at(self):
        import json
        with open(os.path.join(self.app.settings_dir, "tasks.json")) as f:
            tasks = json.load(f)
        run = next(t for t in tasks if t["id"] == "new-backup").get("lastRun")
        return run and run["at"]


if __name__ == "__main__":
    unittest.main(verbosity=2)
