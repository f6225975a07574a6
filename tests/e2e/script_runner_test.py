"""End-to-end: Run as Script (F5) on the real executable against the fixture
cluster. Client commands write the script output and a spool file, DESCRIBE
reads the catalogue, substitution asks in a dialog, a failing statement stops
the script, and a read-only window is held by the server too."""
import json
import os
import unittest

from fixture import ProfileCase, env, psql
from sql_files_test import Files
from sql_window_test import PROFILE_ID, Ide
from webdriver import ELEMENT, wait_until

TABLE = "tazlo_e2e_script"


def no_semicolon(sql):
    return sql.rstrip(";")


class ScriptRunnerTest(ProfileCase):
    app_class = Files
    profile_id = PROFILE_ID
    profile_name = "E2E SQL"
    folder_prefix = "tazlo-e2e-script-"

    @classmethod
    def prepare(cls):
        psql(f"drop table if exists {TABLE} cascade; create table {TABLE} (n int not null, label varchar(20))")
        psql(f"create or replace function {TABLE}_w(v int) returns int language sql as "
             f"$$ insert into {TABLE} values (v, 'sneaky') returning v $$")

    @classmethod
    def cleanup(cls):
        psql(f"drop table if exists {TABLE} cascade; drop function if exists {TABLE}_w(int)")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # the script is typed line by line: a suggestion list that opens late
        # would take the Enter of a line (what is tested here is the run)
        path = os.path.join(cls.app_class(folder=cls.root).settings_dir, "preferences.json")
        prefs = {"schemaVersion": 2, "user": {}, "workspaces": {}, "connections": {}}
        if os.path.exists(path):
            with open(path) as f:
                prefs = json.load(f)
        prefs.setdefault("user", {})["completion.enabled"] = False
        with open(path, "w") as f:
            json.dump(prefs, f)

    def script_output(self, app):
        return app.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "const p = w && w.querySelector('.tazlo-script-output pre'); return p ? p.textContent : '';")

    def test_f5_runs_a_script_with_client_commands(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session")

        # client commands, substitution with a dialog, a spool file and DESCRIBE
        spool = os.path.join(self.root, "report")
        app.replace_text("\n".join([
            "define who = 'world'",
            "prompt hello &who",
            "variable n number := 7",
            "print n",
            f"spool {spool}",
            "prompt spooled line",
            f"describe {TABLE}",
            "select '&&answer' as typed;",
            "spool off",
        ]))
        app.keys(["F5"])
        area = app.wait_for(".tazlo-overlay .tazlo-dialog input.tazlo-input", 20)
        self.assertIn("ANSWER", app.text(app.find(".tazlo-overlay .tazlo-dialog")))
        app.type(area, "forty-two")
        app.keys(["Enter"])
        out = wait_until(lambda: (lambda t: t if "rows selected" in t or "row selected" in t else None)(self.script_output(app)),
                         20, what="the script output")
        for line in ["hello world", "N", "----------", "7", "spooled line", TABLE.upper(), "Name  Null?    Type",
                     "n     NOT NULL integer", "label          character varying(20)", "forty-two", "1 row selected."]:
            self.assertTrue(any(l.startswith(line) for l in out.split("\n")), f"{line!r} in {out!r}")
        with open(spool + ".lst", "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(b"spooled line\r\n\r\n" + TABLE.upper().encode() + b"\r\n"), written)
        self.assertNotIn(b"hello world", written)
        self.assertIn(b"forty-two", written)
        self.assertEqual(app.part("state"), "Completed")
        app.screenshot("script-1-f5-client-commands-and-spool.png")

        # a failing second statement stops the script; the first was committed automatically
        app.replace_text("\n".join([
            "set autocommit on",
            f"insert into {TABLE} values (1, 'one');",
            f"select nope from {TABLE};",
            f"insert into {TABLE} values (3, 'three');",
        ]))
        app.keys(["F5"])
        app.wait_message(lambda m: m == "Stopped at the error: the statement after it was not run.", "the stop warning")
        self.assertIn("Line 2: Commit complete (automatic).", app.messages())
        self.assertEqual(psql(f"select string_agg(n::text, ',') from {TABLE}"), "1")
        app.screenshot("script-2-stopped-at-the-error.png")

        # read-only window: the text check refuses an INSERT, the server refuses a writing function
        app.click(app.find(app.active_window() + " [data-command='editor.toggleReadOnly']"))
        app.replace_text(f"insert into {TABLE} values (9, 'nine');")
        app.keys(["F5"])
        app.wait_message(lambda m: m == "Line 1: refused — this SQL Window is read-only.", "the refusal")
        app.replace_text(f"select {TABLE}_w(5);")
        app.keys(["F5"])
        app.wait_message(lambda m: "read-only transaction" in m, "the server's refusal")
        self.assertEqual(psql(f"select string_agg(n::text, ',') from {TABLE}"), "1")
        app.screenshot("script-3-read-only-held-by-the-server.png")

    def test_f5_of_ten_thousand_statements_stops_at_the_failing_one(self):
        # manual commit (the default): the statements before the failure stay
        # in the window's open transaction
        psql(f"truncate {TABLE}")
        path = os.path.join(self.root, "many.sql")
        lines = [f"insert into {TABLE} values ({i}, 'row {i}');" for i in range(1, 10001)]
        lines[4999] = f"insert into {TABLE} values (null, 'bad');"
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        app = self.launch()
        app.open_file(path)
        wait_until(lambda: app.part("session").startswith("Connected") or app.part("state") == "Ready", 30, what="the window")
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.keys(["F5"])
        # the end of the run shows the problems; the messages are looked at after it
        wait_until(lambda: app.part("state") == "Failed", 600, what="the end of the run", interval=0.2)
        app.wait_message(lambda m: m == "Stopped at the error: the 5000 statements after it were not run.",
                         "the stop warning")
        texts = app.messages()
        # the error and the note that the savepoint undid the statement alone
        failed = sorted(m for m in texts if m.startswith("Line 5000: "))
        self.assertEqual(len(failed), 2, texts[:5])
        self.assertIn('null value in column "n"', failed[0])
        self.assertEqual(failed[1], "Line 5000: The failed statement was undone; the transaction's earlier changes are kept.")
        self.assertTrue(any(m.startswith("Line 4999: 1 row inserted.") for m in texts), texts[:5])
        self.assertFalse(any(m.startswith("Line 5001: ") for m in texts))
        self.assertEqual(app.part("state"), "Failed")
        self.assertEqual(app.part("transaction"), "Uncommitted transaction")
        # nothing is committed; the session holds the 4,999 rows
        self.assertEqual(psql(f"select count(*) from {TABLE}"), "0")
        # the executed list ends with the failed statement
        app.pointer_click(app.find(app.active_window() + " [data-command='editor.previousExecuted']"))
        bar = wait_until(lambda: app.execute("const b = document.querySelector(arguments[0] + ' .tazlo-executed-bar');"
                                             "return b ? b.textContent : null;", app.active_window()), 10, what="the executed bar")
        self.assertIn("Failed", bar)
        wait_until(lambda: app.model_text() == no_semicolon(lines[4999]) or app.model_text() == lines[4999], 10,
                   what="the failed statement in the editor")
        app.screenshot("script-4-ten-thousand-stopped-at-the-failure.png")
        app.pointer_click(app.find(app.active_window() + " [data-command='editor.backToMyCode']"))
        app.pointer_click(app.find(app.active_window() + " [data-command='editor.rollback']"))
        # the rollback asks first
        roll = wait_until(lambda: [b for b in app.find_all(".tazlo-overlay .tazlo-dialog-footer button")
                                   if app.text(b).strip() == "Roll back"], 20, what="the rollback question")
        app.pointer_click(roll[0])
        wait_until(lambda: not app.find_all(app.active_window() + " .tazlo-sql-status [data-part='transaction']"), 20,
                   what="the transaction to end")
        self.assertEqual(psql(f"select count(*) from {TABLE}"), "0")


LOCKED_ID = "e2e-script-locked"


class LockedScriptTest(ProfileCase):
    """A production connection that is read-only until unlocked."""
    app_class = Ide
    profile_id = LOCKED_ID
    profile_name = "E2E Script Locked"
    folder_prefix = "tazlo-e2e-script-locked-"

    @classmethod
    def prepare(cls):
        psql(f"drop table if exists {TABLE}_l; create table {TABLE}_l (n int)")

    @classmethod
    def cleanup(cls):
        psql(f"drop table if exists {TABLE}_l")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        path = os.path.join(cls.app_class(folder=cls.root).settings_dir, "preferences.json")
        prefs = {"schemaVersion": 2, "user": {"completion.enabled": False}, "workspaces": {},
                 "connections": {LOCKED_ID: {"connection.environment": "production", "security.production.readOnly": True}}}
        with open(path, "w") as f:
            json.dump(prefs, f)

    def test_reads_run_together_and_a_write_is_refused(self):
        app = self.launch()
        app.keys(["Control", "n"])
        app.editor_input()
        wait_until(lambda: app.part("session").startswith("Connected · PID "), 20, what="the session")
        app.replace_text("\n".join(["select 1 as a;", "select 2 as b;", f"insert into {TABLE}_l values (7);", "select 3 as c;"]))
        app.keys(["F5"])
        question = wait_until(lambda: app.execute(
            "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
            "const b = d && d.querySelector('.tazlo-dialog-body'); return b ? b.textContent : null;"), 30, what="the unlock question")
        self.assertIn("is read-only until you unlock it", question)
        self.assertIn(f"insert into {TABLE}_l", question)
        app.screenshot("script-5-locked-connection-asks-before-a-write.png")
        cancel = app.execute("return [...document.querySelectorAll('.tazlo-overlay .tazlo-dialog-footer button')]"
                             ".find(b => b.textContent.trim() === 'Cancel');")
        app.pointer_click(cancel[ELEMENT] if isinstance(cancel, dict) else cancel)
        app.wait_message(lambda m: m.startswith("Line 2: "), "the reads' messages")
        texts = app.messages()
        self.assertTrue(any(m.startswith("Line 1: ") for m in texts), texts)
        self.assertFalse(any(m.startswith("Line 3: ") or m.startswith("Line 4: ") for m in texts), texts)
        self.assertEqual(psql(f"select count(*) from {TABLE}_l"), "0")
        self.assertEqual(app.part("state"), "Ready")


if __name__ == "__main__":
    unittest.main()
