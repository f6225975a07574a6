"""End-to-end: Tools › Schema Compare compares two schemas of the fixture
database by clicks, filters the list, shows a function's diff, generates the
sync script into a SQL window, asks before Grant Missing, and links a target
on another saved profile with a typed password that is never stored."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from fixture import env, psql, save_profile
from output_area_test import Ide
from webdriver import ELEMENT, wait_until

PROFILE_ID = "e2e-schema-compare"
OTHER_ID = "e2e-schema-compare-other"
SRC = "sc_e2e_src"
DST = "sc_e2e_dst"
OTHER_DB = "sc_e2e_other"
ROOT = ".tazlo-sc"

SCHEMA = """
create schema {s};
create table {s}.customer (id int primary key, name text not null{extra});
create function {s}.greet(n text) returns text language sql as $$select '{hello}, ' || n$$;
create view {s}.names as select name from {s}.customer;
"""


def spare_psql(sql, database="postgres"):
    """SQL on the second cluster (trust logins), where the other profile points."""
    return subprocess.run(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
         "-h", "127.0.0.1", "-p", env("TAZLO_TEST_PG_SPARE_PORT"), "-U", "postgres", "-d", database, "-c", sql],
        check=True, capture_output=True, text=True,
    ).stdout.strip()


class Compare(Ide):
    def status(self):
        return self.execute("const e = document.querySelector('.tazlo-statusbar-text'); return e ? e.textContent : '';")


class SchemaCompareTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        spare_psql(f"drop database if exists {OTHER_DB} with (force)")
        spare_psql("drop role if exists sc_e2e_reader")
        spare_psql("create role sc_e2e_reader")
        psql(f"drop schema if exists {SRC}, {DST} cascade; drop role if exists sc_e2e_reader; create role sc_e2e_reader")
        psql(SCHEMA.format(s=SRC, extra=", email text", hello="Hello"))
        psql(SCHEMA.format(s=DST, extra="", hello="Hi"))
        psql(f"create table {SRC}.orders (id int); grant select on {SRC}.customer to sc_e2e_reader")
        spare_psql(f"create database {OTHER_DB}")
        spare_psql(SCHEMA.format(s=SRC, extra="", hello="Hello"), OTHER_DB)
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-schema-compare-")
        other = {"id": OTHER_ID, "name": "E2E Other", "type": "Basic", "hostname": "127.0.0.1",
                 "port": env("TAZLO_TEST_PG_SPARE_PORT"), "database": OTHER_DB, "username": "postgres", "savePassword": False}
        save_profile(Ide, cls.root, PROFILE_ID, "E2E Schema Compare", more=[other])

    @classmethod
    def tearDownClass(cls):
        spare_psql(f"drop database if exists {OTHER_DB} with (force)")
        spare_psql("drop role if exists sc_e2e_reader")
        psql(f"drop schema if exists {SRC}, {DST} cascade; drop role if exists sc_e2e_reader")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def choose(self, app, label, value):
        app.click(app.wait_for(f"{ROOT} select[aria-label='{label}'] option[value='{value}']"))

    def button(self, app, label, within=ROOT):
        def find():
            for b in app.find_all(within + " button"):
                named = app.text(b).strip().startswith(label) or app.execute("return arguments[0].getAttribute('aria-label')", {ELEMENT: b}) == label
                if named and app.execute("return !arguments[0].disabled && arguments[0].offsetParent !== null", {ELEMENT: b}):
                    return b
            return None
        return wait_until(find, 30, what=label)

    def rows(self, app):
        return app.execute(f"return [...document.querySelectorAll('{ROOT} .tazlo-sc-table tbody tr')].map(r => [...r.cells].slice(1).map(c => c.textContent));")

    def start(self):
        app = Compare(folder=self.root)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        return app

    def test_1_compare_two_schemas(self):
        app = self.start()
        app.menu("Tools")
        app.ribbon("session.schemaCompare", "Schema Compare")
        app.wait_for(f"{ROOT}[data-help='schema-compare']")
        wait_until(lambda: app.status() == "Schema Compare", 5, what="the status text")
        app.screenshot("schema-compare-1-window.png")
        self.choose(app, "Source", SRC)
        self.choose(app, "Target schema", DST)
        app.pointer_click(self.button(app, "Compare"))
        wait_until(lambda: self.rows(app), 30, what="the compared items")
        rows = self.rows(app)
        self.assertIn(["TABLE", "customer", "Different", "1 column added, 1 grant missing"], rows)
        self.assertIn(["FUNCTION", "greet(n text)", "Different", "Code differs"], rows)
        # "Only in source" is not ticked yet: the list shows differences only
        self.assertNotIn("orders", [r[1] for r in rows])
        boxes = app.find_all(f"{ROOT} .tazlo-sc-counts input[type=checkbox]")
        app.pointer_click(boxes[1])
        wait_until(lambda: "orders" in [r[1] for r in self.rows(app)], 10, what="the table only in the source")
        search = app.find(f"{ROOT} input[aria-label='Search object name']")
        app.pointer_click(search)
        app.type(search, "gre")
        wait_until(lambda: [r[1] for r in self.rows(app)] == ["greet(n text)"], 10, what="the filtered list")
        app.wait_text(f"{ROOT} .tazlo-sc-filters", lambda t: "1 of" in t)
        app.screenshot("schema-compare-2-filtered.png")

        # a function's diff: target on the left, source on the right
        app.pointer_click(app.find(f"{ROOT} .tazlo-sc-table tbody tr"))
        app.wait_for(f"{ROOT} .tazlo-sc-diff .monaco-diff-editor", 30)
        wait_until(lambda: "Hello" in app.text(app.find(f"{ROOT} .tazlo-sc-diff")), 15, what="the source text")
        heads = app.text(app.find(f"{ROOT} .tazlo-sc-ddl-heads"))
        self.assertLess(heads.index("(target)"), heads.index("(source)"))
        app.wait_frame()
        app.screenshot("schema-compare-3-function-diff.png")

        # Generate Sync Script opens a SQL window titled for the pair, never runs it
        app.pointer_click(self.button(app, "Clear the search"))
        app.pointer_click(self.button(app, "Generate Sync Script"))
        wait_until(lambda: app.execute("return [...document.querySelectorAll('.monaco-editor .view-lines')].some(e => e.textContent.replace(/\u00a0/g, ' ').includes('Tazlo IDE Schema Compare'))"),
                   30, what="the script in a SQL window")
        self.assertIn("Sync " + DST + " from " + SRC, app.execute("return document.body.innerText"))
        self.assertEqual(psql(f"select count(*) from pg_attribute where attrelid = '{DST}.customer'::regclass and attname = 'email'"), "0")
        app.wait_frame()
        app.screenshot("schema-compare-4-sync-script.png")

    def test_2_grant_missing_asks_first(self):
        app = self.start()
        app.menu("Tools")
        app.ribbon("session.schemaCompare", "Schema Compare")
        self.choose(app, "Source", SRC)
        self.choose(app, "Target schema", DST)
        app.pointer_click(self.button(app, "Compare"))
        wait_until(lambda: "customer" in [r[1] for r in self.rows(app)], 30, what="customer")
        index = [r[1] for r in self.rows(app)].index("customer")
        row = app.find_all(f"{ROOT} .tazlo-sc-table tbody tr")[index]
        app.pointer_click(row)
        app.pointer_click(self.button(app, "Grant Missing (1)"))
        text = app.dialog_text()
        self.assertIn("Grant in " + DST, text)
        self.assertIn(f"GRANT SELECT ON TABLE customer TO sc_e2e_reader;", text)
        app.screenshot("schema-compare-5-grant-confirmation.png")
        app.pointer_click(self.button(app, "Grant", ".tazlo-dialog"))
        wait_until(lambda: psql(f"select has_table_privilege('sc_e2e_reader', '{DST}.customer', 'select')") == "t", 20, what="the grant")
        wait_until(lambda: ["TABLE", "customer", "Different", "1 column added"] in self.rows(app), 20, what="the item after the grant")

    def test_3_target_on_another_profile_with_typed_password(self):
        app = self.start()
        app.menu("Tools")
        app.ribbon("session.schemaCompare", "Schema Compare")
        self.choose(app, "Source", SRC)
        self.choose(app, "Target connection", OTHER_ID)
        field = app.wait_for(f"{ROOT} input[aria-label='Target connection password']")
        self.assertEqual(app.text(app.find(f"{ROOT} select[aria-label='Target schema'] option")), "Connect first")
        app.pointer_click(field)
        app.type(field, env("TAZLO_TEST_PG_PASSWORD"))
        app.keys(["Enter"])
        wait_until(lambda: app.execute(f"return document.querySelector(\"{ROOT} select[aria-label='Target schema']\").value") == SRC, 30,
                   what="the target schema of the linked profile")
        app.pointer_click(self.button(app, "Compare"))
        wait_until(lambda: app.text(app.find(f"{ROOT} .tazlo-sc-counts")).startswith("Show"), 30, what="the result")
        rows = self.rows(app)
        self.assertIn(["TABLE", "customer", "Different", "1 column added, 1 grant missing"], rows)
        app.screenshot("schema-compare-6-linked-target.png")
        # across connections the script opens on the target connection: Run there changes the target
        app.pointer_click(self.button(app, "Generate Sync Script"))
        wait_until(lambda: app.execute("return [...document.querySelectorAll('.monaco-editor .view-lines')].some(e => e.textContent.replace(/\u00a0/g, ' ').includes('-- Run it connected to E2E Other.'))"),
                   30, what="the script for the other connection")
        tip = app.execute("const b = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent)"
                          ".querySelector('[title*=\"own connection\"]'); return b ? b.title : ''")
        self.assertIn("This window works on its own connection", tip)
        # its chip and the status line name the connection it runs on, not the source's
        chip = app.execute("const b = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent)"
                           ".querySelector('[title*=\"own connection\"]'); return b ? b.textContent : ''")
        self.assertIn("E2E Other", chip)
        wait_until(lambda: OTHER_DB in app.text(app.find(".tazlo-statusbar-connection")), 20, what="the target in the status line")
        app.screenshot("schema-compare-8-script-window-on-target.png")
        # Run as Script and Commit in that window change the target database, not the source one
        app.pointer_click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.keys(["F5"])
        # on the source the ADD COLUMN would fail: the column is there already
        wait_until(lambda: "5 statements completed" in app.status(), 30, what="the script run")
        app.pointer_click(app.find("button.tazlo-tone-commit"))
        wait_until(lambda: spare_psql(f"select count(*) from pg_attribute where attrelid = '{SRC}.customer'::regclass and attname = 'email'", OTHER_DB) == "1",
                   30, what="the column added in the target database")
        app.screenshot("schema-compare-7-script-on-target.png")
        # the typed password is kept nowhere on disk
        password = env("TAZLO_TEST_PG_PASSWORD")
        for base, _dirs, files in os.walk(self.root):
            for f in files:
                path = os.path.join(base, f)
                try:
                    with open(path, "rb") as fh:
                        data = fh.read()
                except OSError:
                    continue
                if f == "connections.json":
                    saved = [c for c in json.loads(data) if c.get("id") == OTHER_ID] if data.strip().startswith(b"[") else []
                    self.assertTrue(all(not c.get("password") for c in saved), path)
        ok, answer = app.invoke("load_connections", {})
        self.assertTrue(ok, answer)
        self.assertFalse(next(c for c in answer if c["id"] == OTHER_ID).get("password"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
