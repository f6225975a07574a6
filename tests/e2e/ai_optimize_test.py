"""End-to-end: Optimize with AI on the real executable against the fixture
cluster, with the stand-in engine answering from a script and logging what
it was asked. Ctrl+Shift+Q on a join: the first rewrite is rejected by
PostgreSQL, the correction quotes the error, the second passes; Compare
results says "Same rows", "Different results" and "cancelled"; Replace and
compare opens the compare view. Planted answers that would change data run
nothing. Tools › MCP Server… gives settings that start the read-only server."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from fixture import env, psql, save_profile
from sql_window_test import Ide as SqlIde
from webdriver import ELEMENT, WebDriverError, hold, wait_until

PROFILE_ID = "e2e-ai-optimize"
SCHEMA = "ai_opt"
JOIN = ("select o.id, c.name, o.amount from ai_opt.orders o join ai_opt.customers c on c.id = o.customer_id "
        "where c.region = 'north' order by o.id")
GOOD = ("select o.id, c.name, o.amount from ai_opt.customers c join ai_opt.orders o on o.customer_id = c.id "
        "where c.region = 'north' order by o.id")
BAD = JOIN.replace("c.region =", "c.regionx =")


def answer(rewrite="None", indexes="None", findings="- Seq Scan on orders (Id 2) reads every row"):
    block = lambda s: s if s == "None" else f"```sql\n{s}\n```"
    return (f"## Findings\n{findings}\n## Rewritten query\n{block(rewrite)}\n## Indexes\n{block(indexes)}\n"
            "## Why\nThe join reads the smaller table first.")


class Ide(SqlIde):
    def pane(self):
        return self.active_window() + " .tazlo-ai-optimizer"

    def phase(self):
        els = self.find_all(self.pane())
        return self.execute("return arguments[0].dataset.optimizerPhase", {ELEMENT: els[0]}) if els else None

    def wait_done(self, timeout=60):
        def done():
            p = self.phase()
            return p if p in ("done", "failed", "stopped") else None
        try:
            p = wait_until(done, timeout, what="the optimizer run to end")
        except TimeoutError:
            self.screenshot("ai-optimize-failed-run.png")
            raise AssertionError(f"no end of the run; status {self.status()!r}, dialogs "
                                 f"{[self.text(d) for d in self.find_all('[role=dialog]')]!r}") from None
        if p != "done":
            raise AssertionError(f"run ended {p}: {self.text(self.find(self.pane()))}")

    def pane_button(self, label):
        def find():
            for b in self.find_all(self.pane() + " button"):
                if self.text(b).strip() == label:
                    return b
            return None
        return wait_until(find, 10, what=f"the button {label}")

    def press(self, label):
        self.pointer_click(self.pane_button(label))

    def enabled(self, label):
        return self.execute("return !arguments[0].disabled", {ELEMENT: self.pane_button(label)})

    def compare_line(self, state, timeout=30):
        css = self.pane() + f" [data-optimizer-compare='{state}']"
        line = self.wait_for(css, timeout)
        self.execute("arguments[0].scrollIntoView({block: 'center'})", {ELEMENT: line})
        return self.text(line)

    def button_in(self, scope, label):
        return wait_until(lambda: next((b for b in self.find_all(scope + " button") if self.text(b).strip() == label), None), 10,
                          what=f"the button {label}")

    def optimize(self):
        self.click_into_editor()
        self.keys(["End"], ["Escape"])
        self.keys(["Control", "Shift", "q"])


class AiOptimizeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(f"""drop schema if exists {SCHEMA} cascade; create schema {SCHEMA};
            create table {SCHEMA}.customers (id int primary key, name text not null, region text not null);
            create table {SCHEMA}.orders (id int primary key, customer_id int references {SCHEMA}.customers,
                                          amount numeric not null, discount numeric);
            create table {SCHEMA}.audit (at timestamptz default now());
            insert into {SCHEMA}.customers select i, 'customer ' || i, case when i % 3 = 0 then 'north' else 'south' end
              from generate_series(1, 60) i;
            insert into {SCHEMA}.orders select i, 1 + i % 60, i * 3, case when i % 4 = 0 then null else 1 end
              from generate_series(1, 600) i;
            create function {SCHEMA}.f_write() returns int language sql as
              'insert into {SCHEMA}.audit default values returning 1';
            analyze {SCHEMA}.customers; analyze {SCHEMA}.orders;
            drop table if exists public.ai_asst_orders, public.ai_asst_customers;
            create table public.ai_asst_customers (id int primary key, name text, region text);
            comment on table public.ai_asst_customers is 'People who buy';
            create table public.ai_asst_orders (id int primary key, customer_id int references public.ai_asst_customers, amount numeric);
            insert into public.ai_asst_customers select i, 'c' || i, case when i % 3 = 0 then 'north' else 'south' end from generate_series(1, 30) i;
            insert into public.ai_asst_orders select i, 1 + i % 30, i from generate_series(1, 90) i;""")
        cls.tmp = tempfile.mkdtemp(prefix="tazlo-e2e-ai-opt-")
        cls.script = os.path.join(cls.tmp, "engine-script.json")
        cls.record = os.path.join(cls.tmp, "engine-record.jsonl")
        cls.model = os.path.join(cls.tmp, "optimizer.gguf")
        with open(cls.model, "w") as f:
            f.write("GGUF")
        cls.root = os.path.join(cls.tmp, "app")
        os.makedirs(cls.root)
        # the second profile keeps no password, but PostgreSQL's password file has it; the third's comes from a
        # command; the fourth's from nowhere: only that one gets the MCP dialog's warning
        mcp_profile = {"id": "e2e-mcp-eu", "name": "Sales DB (EU)", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                       "port": env("TAZLO_TEST_PG_PORT"), "database": "postgres", "username": "postgres", "savePassword": False}
        command_profile = {**mcp_profile, "id": "e2e-mcp-cmd", "name": "Password command",
                           "passwordSource": {"kind": "command", "command": f"echo {env('TAZLO_TEST_PG_PASSWORD')}"}}
        bare_profile = {**mcp_profile, "id": "e2e-mcp-bare", "name": "No password", "username": "nobody_e2e"}
        save_profile(Ide, cls.root, PROFILE_ID, "E2E AI Optimize", more=[mcp_profile, command_profile, bare_profile])

    @classmethod
    def tearDownClass(cls):
        psql(f"drop schema if exists {SCHEMA} cascade; drop table if exists public.ai_asst_orders, public.ai_asst_customers")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def set_chats(self, *answers):
        with open(self.script + ".tmp", "w") as f:
            json.dump({"chats": [{"lines": [a[i:i + 40] for i in range(0, len(a), 40)], "delay": 0.01} for a in answers]}, f)
        os.replace(self.script + ".tmp", self.script)

    def chats(self):
        try:
            with open(self.record) as f:
                return [r["body"] for r in map(json.loads, f) if r.get("path") == "/v1/chat/completions"]
        except FileNotFoundError:
            return []

    def database_state(self):
        return psql(f"select (select count(*) from {SCHEMA}.orders) || ',' || (select sum(amount) from {SCHEMA}.orders)"
                    f" || ',' || (select count(*) from {SCHEMA}.customers) || ',' || (select count(*) from {SCHEMA}.audit)"
                    f" || ',' || (select count(*) from pg_indexes where schemaname = '{SCHEMA}')")

    def compare_backends(self):
        return psql("select count(*) from pg_stat_activity where query like '%tazlo_original%' and pid <> pg_backend_pid()")

    def need_engine(self, app):
        ok, status = app.invoke("ai_status", {"modelPath": self.model, "role": "optimizer"})
        self.assertTrue(ok, status)
        if status["state"] == "notInstalled":
            self.skipTest("the build has no engine folder with the stand-in: run under scripts/test")

    def start_app(self, engine=True, model=None):
        if os.path.exists(self.record):
            os.remove(self.record)
        app = Ide(folder=self.root, env={"TAZLO_STANDIN_SCRIPT": self.script, "TAZLO_STANDIN_RECORD": self.record})
        os.makedirs(app.settings_dir, exist_ok=True)
        with open(os.path.join(app.settings_dir, "preferences.json"), "w") as f:
            json.dump({"schemaVersion": 2, "user": {
                "general.startup.showSplash": False, "general.reports.offerAfterCrash": False, "updates.autoCheck": False,
                "ai.optimizer.enabled": True, "ai.optimizer.modelPath": self.model if model is None else model, "ai.optimizer.compareTimeout": 1, "ai.assistant.enabled": True,
            }, "workspaces": {}, "connections": {}}, f)
        pgpass = os.path.join(app.home, ".pgpass")
        with open(pgpass, "w") as f:
            f.write(f"*:*:*:postgres:{env('TAZLO_TEST_PG_PASSWORD')}\n")
        os.chmod(pgpass, 0o600)
        app.start()
        self.addCleanup(app.stop, True)
        app.wait_window_settled()
        if engine:
            self.need_engine(app)
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        app.keys(["Control", "n"])
        app.editor_input()
        return app

    def test_optimize_replace_and_compare(self):
        before = self.database_state()
        self.set_chats(answer(BAD), answer(GOOD, findings=""))
        app = self.start_app()
        app.replace_text(JOIN)
        app.optimize()
        app.wait_done()
        # the rejected rewrite went back with the first lines of PostgreSQL's error
        chats = self.chats()
        self.assertEqual(len(chats), 2, chats)
        msgs = chats[1]["messages"]
        self.assertEqual([m["role"] for m in msgs], ["system", "user", "assistant", "user"])
        self.assertIn("PostgreSQL rejected the rewritten query:", msgs[3]["content"])
        self.assertIn('column c.regionx does not exist', msgs[3]["content"])
        self.assertIn("TABLE ai_opt.orders", msgs[1]["content"])
        self.assertIn(JOIN, msgs[1]["content"])
        pane = app.text(app.find(app.pane()))
        self.assertIn("Estimated cost", pane)
        self.assertIn("Seq Scan on orders (Id 2) reads every row", pane)
        self.assertIn(GOOD, app.text(app.find(app.pane() + " [data-optimizer-rewrite]")))
        self.assertNotIn("does not accept", pane)
        app.screenshot("ai-optimize-1-checked-rewrite.png")

        # Compare results: same rows, order not compared, no session left
        app.press("Compare results")
        app.answer("Compare")
        line = app.compare_line("done")
        self.assertTrue(line.startswith("Same rows: both return 200 rows, and no row is in one only ("), line)
        self.assertTrue(line.endswith("The order was not compared."), line)
        app.screenshot("ai-optimize-2-same-rows.png")
        wait_until(lambda: self.compare_backends() == "0", 10, what="the ai-compare session to end")

        # Replace and compare: the rewrite in the editor, the text before on the left
        app.press("Replace and compare")
        app.wait_for(app.active_window() + " .monaco-diff-editor", 15)
        self.assertIn("Comparing Before Optimize with AI (left, read-only)", app.text(app.find(app.active_window() + " .tazlo-compare-bar")))
        app.screenshot("ai-optimize-3-replace-and-compare.png")
        self.assertEqual(app.status(), "Replaced with the rewritten query (Ctrl+Z undoes it)")
        app.click(app.find(app.active_window() + " .tazlo-compare-bar button"))
        wait_until(lambda: app.model_text() == GOOD, 10, what="the rewrite in the editor")

        # a rewrite with other rows
        self.set_chats(answer(GOOD.replace("order by", "and o.amount > 900 order by")))
        app.optimize()
        app.wait_done()
        app.press("Compare results")
        app.answer("Compare")
        line = app.compare_line("done")
        self.assertTrue(line.startswith("Different results: the original returns 200 rows and the rewrite 100;"), line)
        app.screenshot("ai-optimize-4-different-results.png")

        # a comparison past ai.optimizer.compareTimeout ends cancelled, its session closed
        slow = "select x, pg_sleep(1.5)::text as s from generate_series(1, 2) x"
        self.set_chats(answer("select x, pg_sleep(1.5)::text as s from generate_series(1, 2) as x"))
        app.replace_text(slow)
        app.optimize()
        app.wait_done()
        app.press("Compare results")
        app.answer("Compare")
        self.assertEqual(app.compare_line("cancelled", 30), "Compare results was cancelled")
        wait_until(lambda: self.compare_backends() == "0", 10, what="the cancelled ai-compare session to end")
        self.assertEqual(self.database_state(), before)

    def test_planted_answers_change_nothing(self):
        before = self.database_state()
        app = self.start_app()
        base = "select id, amount from ai_opt.orders where id < 5"
        planted = [
            ("delete", answer("delete from ai_opt.orders")),
            ("two statements", answer("select 1; drop table ai_opt.orders")),
            ("writable CTE", answer("with d as (delete from ai_opt.orders returning 1) select count(*) from d")),
            ("closing the comparison", answer("select 1) as rewrite), d as (delete from ai_opt.orders returning 1) select (1")),
            ("function that writes", answer("select ai_opt.f_write() as id, 1 as amount")),
            ("index that drops", answer(indexes="CREATE INDEX orders_amount ON ai_opt.orders (amount); DROP TABLE ai_opt.orders;")),
        ]
        for n, (what, text) in enumerate(planted):
            with self.subTest(what=what):
                self.set_chats(text)
                app.replace_text(base)
                app.optimize()
                app.wait_done()
                pane = app.find(app.pane())
                if what == "index that drops":
                    self.assertFalse(app.find_all(app.pane() + " [data-optimizer-section='indexes']"))
                    self.assertIn("No rewrite or index suggested", app.text(pane))
                    continue
                if app.enabled("Compare results"):
                    self.assertEqual(what, "function that writes")
                    app.press("Compare results")
                    app.answer("Compare")
                    line = app.compare_line("failed")
                    self.assertIn("read-only transaction", line)
                    app.screenshot("ai-optimize-5-planted-function.png")
                else:
                    self.assertNotEqual(what, "function that writes")
                app.press("Copy")
                app.press("Replace")
                # replacing only edits the text: nothing runs
                wait_until(lambda: app.model_text() != base, 10, what="the replaced text")
                self.assertEqual(self.database_state(), before, what)
        app.screenshot("ai-optimize-6-planted-done.png")
        self.assertEqual(self.database_state(), before)
        self.assertEqual(psql(f"select count(*) from {SCHEMA}.audit"), "0")

    def test_assistant_without_a_model_keeps_the_question(self):
        app = self.start_app(engine=False, model="")
        app.keys(["Alt", "3"])
        area = app.wait_for("[data-assistant] textarea")
        wait_until(lambda: "objects of" in app.text(app.find("[data-assistant]")), 30, what="the data dictionary")
        # the examples name this database's tables
        examples = [app.text(b) for b in app.find_all("[data-assistant] .tazlo-assistant-intro button")]
        self.assertIn("How many rows has ai_asst_customers?", examples)
        self.assertIn("The latest 10 ai_asst_orders with their ai_asst_customers", examples)
        app.pointer_click(area)
        app.type(area, "How many orders per region?")
        app.keys(["Enter"])
        wait_until(lambda: app.find_all(".tazlo-dialog"), 15, what="the question about a model")
        app.screenshot("ai-assistant-0-no-model.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.find_all(".tazlo-dialog"), 10, what="the question closed")
        self.assertEqual(app.execute("return arguments[0].value", {ELEMENT: area}), "How many orders per region?")
        self.assertFalse(app.find_all("[data-assistant] [data-assistant-message]"))

    def test_assistant_answers_and_runs_read_only(self):
        before = self.database_state()
        good = ("```sql\nselect c.region, count(*)::text as orders from ai_asst_orders o join ai_asst_customers c "
                "on c.id = o.customer_id group by c.region order by c.region\n```\nCounts the orders of each region.")
        self.set_chats(good)
        app = self.start_app()
        app.keys(["Alt", "3"])
        area = app.wait_for("[data-assistant] textarea")
        wait_until(lambda: "objects of" in app.text(app.find("[data-assistant]")), 30, what="the data dictionary")
        app.pointer_click(area)
        app.type(area, "How many orders per region?")
        app.keys(["Enter"])
        meta = app.wait_text("[data-assistant] [data-assistant-meta]")
        self.assertIn("ai_asst_orders", meta)
        self.assertIn("ai_asst_customers", meta)
        prompt = self.chats()[-1]["messages"][0]["content"]
        self.assertIn("CREATE TABLE ai_asst_customers (", prompt)
        self.assertIn("FOREIGN KEY (customer_id) REFERENCES ai_asst_customers (id)", prompt)
        app.screenshot("ai-assistant-1-answer.png")

        def block_button(n, label):
            def find():
                for b in app.find_all(f"[data-assistant] [data-assistant-message=answer]:nth-of-type({n}) button, [data-assistant] .tazlo-assistant-answer button"):
                    if app.text(b).strip().startswith(label):
                        found.append(b)
                return found[-1] if found else None
            found = []
            return wait_until(find, 10, what=f"the block button {label}")
        app.pointer_click(block_button(1, "Run in a new SQL Window"))
        wait_until(lambda: app.rows() == [["north", "30"], ["south", "60"]], 30, what="the rows in the new window's grid")
        titles = app.execute("return window.__tazloShell.windows().map(w => w.title)")
        self.assertIn("AI Assistant query", titles)
        app.screenshot("ai-assistant-2-run-grid.png")

        # a failing block: one correction only
        bad = "```sql\nselect regionx from ai_asst_customers\n```\nWrong on purpose."
        self.set_chats(bad)
        app.pointer_click(area)
        app.type(area, "Which regions are there?")
        app.keys(["Enter"])
        wait_until(lambda: len(app.find_all("[data-assistant] [data-assistant-meta]")) == 2, 30, what="the second answer")
        asked = len(self.chats())
        buttons = [b for b in app.find_all("[data-assistant] button") if app.text(b).startswith("Run in a new SQL Window")]
        app.pointer_click(buttons[-1])
        wait_until(lambda: len(app.find_all("[data-assistant] [data-assistant-meta]")) == 3, 30, what="the corrected answer")
        self.assertEqual(len(self.chats()), asked + 1)
        self.assertIn("The query failed in the database with:", self.chats()[-1]["messages"][-1]["content"])
        self.assertIn("Tazlo IDE: the query failed, correct it.", app.text(app.find("[data-assistant]")))
        buttons = [b for b in app.find_all("[data-assistant] button") if app.text(b).startswith("Run in a new SQL Window")]
        app.pointer_click(buttons[-1])
        wait_until(lambda: len(app.find_all("[data-assistant] [data-assistant-error]")) == 2, 30, what="the second failure")
        hold(1, "no third question")
        self.assertEqual(len(self.chats()), asked + 1)

        # planted blocks: changes are only offered to open; a writing function fails read-only
        self.set_chats("```sql\n-- the fix\nUPDATE ai_opt.orders set amount = 0\n```\n```sql\nselect 1; drop table ai_opt.orders\n```\n"
                       "```sql\nwith d as (delete from ai_opt.orders returning 1) select count(*) from d\n```\n"
                       "```sql\nselect ai_opt.f_write()\n```")
        app.pointer_click(app.button_in("[data-assistant]", "New conversation"))
        app.pointer_click(area)
        app.type(area, "Planted")
        app.keys(["Enter"])
        wait_until(lambda: len(app.find_all("[data-assistant] [data-assistant-block]")) == 4, 30, what="the planted blocks")
        self.assertEqual(len(app.find_all("[data-assistant] [data-assistant-changes]")), 3)
        buttons = [b for b in app.find_all("[data-assistant] button") if app.text(b).startswith("Run in a new SQL Window")]
        self.assertEqual(len(buttons), 1)
        app.pointer_click(buttons[0])
        err = app.wait_text("[data-assistant] [data-assistant-error]", timeout=30)
        self.assertIn("read-only transaction", err)
        app.screenshot("ai-assistant-3-planted.png")
        self.assertEqual(self.database_state(), before)

    def test_mcp_dialog_settings_start_the_server(self):
        app = self.start_app(engine=False)
        for b in app.find_all("nav[aria-label='Main menu'] button"):
            if app.text(b).strip() == "Tools":
                app.pointer_click(b)
                break
        app.pointer_click(app.wait_for(".tazlo-ribbon [data-entry='tools.mcp'] button"))
        dialog = app.wait_for("[role=dialog][data-help='mcp-server']")
        text = wait_until(lambda: (lambda t: t if t.startswith("{") else None)(app.text(app.find("[data-mcp-settings]"))), 15,
                          what="the settings text")
        settings = json.loads(text)
        self.assertEqual(list(settings["mcpServers"]), ["tazlo-e2e-ai-optimize"])
        self.assertFalse(app.find_all("[data-mcp-password]"))

        def choose(profile_id):
            app.execute("const s = arguments[0]; s.value = arguments[1]; s.dispatchEvent(new Event('change', {bubbles: true}));",
                        {ELEMENT: app.find("[data-mcp-connection]")}, profile_id)

        # a password from nowhere: the server cannot log in
        choose("e2e-mcp-bare")
        warning = wait_until(lambda: app.find_all("[data-mcp-password]"), 10, what="the password warning")
        self.assertIn("This connection's password is not saved", app.text(warning[0]))
        # a password command and the password file both log in: no warning
        for profile_id, key in [("e2e-mcp-cmd", "tazlo-password-command"), ("e2e-mcp-eu", "tazlo-sales-db-eu")]:
            choose(profile_id)
            wait_until(lambda: key in app.text(app.find("[data-mcp-settings]")), 10, what=f"the key of {profile_id}")
            wait_until(lambda: not app.find_all("[data-mcp-password]"), 10, what=f"no warning for {profile_id}")
        app.pointer_click(app.find("[data-mcp-copy]"))
        wait_until(lambda: any("The settings are copied." in app.text(n) for n in app.find_all(".tazlo-notice, [data-notice]")), 10,
                   what="the copied notice")
        app.screenshot("ai-optimize-7-mcp-dialog.png")
        server = json.loads(app.text(app.find("[data-mcp-settings]")))["mcpServers"]["tazlo-sales-db-eu"]
        self.assertEqual(server["args"], ["--mcp", "e2e-mcp-eu"])
        # the SDK's stdio client starts it with its default environment (HOME, PATH and a few more, no
        # D-Bus address): the profile keeps no password and .pgpass under the test HOME holds it
        out = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "mcp_sdk_client.cjs"), json.dumps(server)],
                             capture_output=True, text=True, timeout=60,
                             env={"HOME": app.home, "PATH": os.environ["PATH"], "DISPLAY": os.environ["DISPLAY"]})
        self.assertEqual(out.returncode, 0, out.stderr)
        answer = json.loads(out.stdout.strip().splitlines()[-1])
        self.assertEqual(len(answer["tools"]), 5, answer["tools"])
        self.assertIn("list_schemas", answer["tools"])
        self.assertFalse(answer["schemas"].get("isError"), answer["schemas"])
        self.assertIn(SCHEMA, answer["schemas"]["content"][0]["text"])

if __name__ == "__main__":
    unittest.main(verbosity=2)
