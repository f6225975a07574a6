"""End-to-end: Run as Script (F5) on the real executable against the fixture
cluster. Client commands write the script output and a spool file, DESCRIBE
reads the catalogue, substitution asks in a dialog, a failing statement stops
the script, and a read-only window is held by the server too."""
import json
import os
import unittest

from fixture import ProfileCase, env, psql
from sql_window_test import PROFILE_ID, Ide
from webdriver import wait_until

TABLE = "tazlo_e2e_script"


class ScriptRunnerTest(ProfileCase):
    app_class = Ide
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


if __name__ == "__main__":
    unittest.main()
