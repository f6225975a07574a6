"""End-to-end: Ctrl+Shift+D searches the fixture database's routines by the
text of their source and opens a hit in its Program Unit window at the
matched line; Tools › Session Manager shows a chain of psql sessions
blocking each other in its lock tree, names the head of the chain in the
details of the last one, and terminates it through the production guard:
declined, the session stays; accepted, it ends and the waiting one goes on."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from fixture import env, psql, save_profile
from ui_shell_test import Ide as ShellIde
from webdriver import ELEMENT, hold, wait_until

SCHEMA = "e2e_srch"
TABLE = "e2e_sm_chain"
PROFILE_ID = "e2e-search-sessions"
FUNCTION = f"""create or replace function {SCHEMA}.find_me_total(n integer) returns integer language plpgsql as $body$
declare
  v integer := 0;
begin
  v := n + 1;
  v := v * 7; -- e2e_marker_line
  return v;
end;
$body$"""


class Ide(ShellIde):
    def __init__(self, folder):
        super().__init__(folder)

    def menu(self, name):
        for b in self.find_all("nav[aria-label='Main menu'] button"):
            if self.text(b).strip() == name:
                self.pointer_click(b)
                return
        raise AssertionError(f"no menu {name}")

    def ribbon(self, command, caption):
        self.ribbon_entry(command, caption)

    def caret_line(self, css):
        """The line of the caret in the editor under css: the active line number of its margin."""
        return self.execute(
            "const n = document.querySelector(arguments[0] + ' .monaco-editor .line-numbers.active-line-number');"
            "return n ? parseInt(n.textContent, 10) : null;", css)


def psql_session(app_name, *statements):
    """A psql that keeps its session open, fed statements on its input."""
    p = subprocess.Popen(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"),
         "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres"],
        env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"), PGAPPNAME=app_name),
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    for s in statements:
        p.stdin.write(s + "\n")
    p.stdin.flush()
    return p


def pid_of(app_name):
    return wait_until(lambda: psql(f"select pid from pg_stat_activity where application_name = '{app_name}'"), 10,
                      what=app_name)


class SearchSessionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(f"drop schema if exists {SCHEMA} cascade; create schema {SCHEMA}; {FUNCTION};"
             f"create view {SCHEMA}.marker_view as select 1 as e2e_marker_col;"
             f"create table {SCHEMA}.lock_base (id int); create view {SCHEMA}.lock_view as select id from {SCHEMA}.lock_base;"
             f"create table {SCHEMA}.e2e_vals (id int, e2e_val text, e2e_num int);"
             f"insert into {SCHEMA}.e2e_vals values (1, 'O''Brien', 50), (2, '50%', 51), (3, '50x', 52), (4, 'a_b', 53), (5, 'axb', 54), (6, 'back\\slash', 55);"
             f"drop table if exists {TABLE}; create table {TABLE} (id int primary key, v int); insert into {TABLE} values (1, 0)")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-search-")
        cls.procs = []
        save_profile(Ide, cls.root, PROFILE_ID, "E2E Search")

    @classmethod
    def tearDownClass(cls):
        for p in cls.procs:
            p.kill()
            p.wait()
        psql(f"drop schema if exists {SCHEMA} cascade; drop table if exists {TABLE}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def start(self):
        app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved()
        return app

    def test_1_search_finds_the_function_and_opens_it_at_its_line(self):
        app = self.start()
        app.keys(["Control", "Shift", "d"])
        app.wait_for(".tazlo-search-window", 15)
        wait_until(lambda: app.status() == "Advanced Search", 5, what="the status")
        field = app.wait_for(".tazlo-search-window input[aria-label='Search text']")
        app.pointer_click(field)
        app.type(field, "e2e_marker_line")
        # all accessible schemas: the routine is not in the current one
        wait_until(lambda: app.find_all(".tazlo-search-window select[aria-label='Schema'] option[value='*']"), 10, what="the schemas")
        app.click(app.find(".tazlo-search-window select[aria-label='Schema'] option[value='*']"))
        app.press(".tazlo-search-window [data-action='search']")
        row = app.wait_for(f".tazlo-search-results tr[data-hit='{SCHEMA}.find_me_total(n integer)']", 30)
        summary = app.text(app.wait_for(".tazlo-search-window [data-part=summary]", 30))
        self.assertTrue(summary.startswith("1 object, 1 matching line · "), summary)
        cells = app.execute("return [...arguments[0].cells].map(c => c.textContent)", {ELEMENT: row})
        self.assertEqual(cells, [SCHEMA, "find_me_total(n integer)", "FUNCTION", "Content", "9: v := v * 7; -- e2e_marker_line"])
        marks = [app.text(m) for m in app.find_all(".tazlo-search-results tr .tazlo-search-mark")]
        self.assertEqual(marks, ["e2e_marker_line"])
        app.screenshot("search-1-object-search-hit.png")

        # a name search: the exact function name finds it although its label has arguments
        app.fill(field, "find_me_total")
        app.click(app.find(".tazlo-search-window input[type=checkbox]"))  # Exact
        app.press(".tazlo-search-window [data-action='search']")
        wait_until(lambda: app.text(app.wait_for(".tazlo-search-window [data-part=summary]")).startswith("1 object, 1 matching line"), 30,
                   what="the name hit")
        cells = app.execute("return [...arguments[0].cells].map(c => c.textContent)", {ELEMENT: app.wait_for(f"tr[data-hit='{SCHEMA}.find_me_total(n integer)']")})
        # name or content: found by its name and by its header line
        self.assertEqual(cells[3], "Name, Content")
        app.click(app.find(".tazlo-search-window input[type=checkbox]"))
        app.fill(field, "e2e_marker_line")
        app.press(".tazlo-search-window [data-action='search']")
        row = app.wait_for(f".tazlo-search-results tr[data-hit='{SCHEMA}.find_me_total(n integer)'][data-type=FUNCTION]", 30)
        wait_until(lambda: app.text(app.wait_for("[data-part=summary]")).startswith("1 object, 1 matching line"), 30, what="the content hit")
        row = app.wait_for(f".tazlo-search-results tr[data-hit='{SCHEMA}.find_me_total(n integer)']")
        app.pointer_click(row)
        app.keys(["Enter"])
        app.wait_for(".tazlo-pu-window", 30)
        # the line numbers count the routine's full definition, as the window shows it;
        # the match there is selected, the find widget holds the search
        try:
            wait_until(lambda: app.caret_line(".tazlo-pu-window") == 9, 20, what="the caret on line 9")
        except TimeoutError:
            app.screenshot("search-failed-open.png")
            overlays = app.execute("const o = document.querySelector('.tazlo-pu-window .view-overlays'); return o ? o.innerHTML.slice(0, 600) : null")
            raise AssertionError(f"caret on {app.caret_line('.tazlo-pu-window')}; {overlays}") from None
        self.assertEqual(app.execute("return document.querySelector('.tazlo-pu-window .find-widget .matchesCount').textContent"), "1 of 1")
        app.screenshot("search-2-opened-at-line.png")

    def test_1b_value_search_finds_the_literal_rows(self):
        app = self.start()
        app.keys(["Control", "Shift", "d"])
        app.press(".tazlo-search-window [data-mode='value']")
        column = app.wait_for(".tazlo-search-window input[aria-label='Column name']")
        app.pointer_click(column)
        app.type(column, "e2e_")
        app.click(app.find(".tazlo-search-window select[aria-label='Operator'] option[value='contains']"))
        value = app.wait_for(".tazlo-search-window input[aria-label='Value']")
        app.pointer_click(value)
        app.type(value, "50%")
        wait_until(lambda: app.find_all(".tazlo-search-window select[aria-label='Schema'] option[value='*']"), 10, what="the schemas")
        app.click(app.find(".tazlo-search-window select[aria-label='Schema'] option[value='*']"))
        app.press(".tazlo-search-window [data-action='search']")
        content = lambda el: app.execute("return arguments[0].textContent", {ELEMENT: el})
        row = app.wait_for(f"tr[data-value-hit='{SCHEMA}.e2e_vals.e2e_val']", 30)
        summary = content(app.wait_for(".tazlo-search-window [data-part=summary]", 30))
        # both columns are searched (the number one as text); only the literal 50% matches
        self.assertTrue(summary.startswith("1 matching column · 2 columns searched"), summary)
        self.assertEqual(app.execute("return [...arguments[0].cells].map(c => c.textContent)", {ELEMENT: row}), [SCHEMA, "e2e_vals", "e2e_val", "text", "1"])
        app.pointer_click(app.wait_for(f"tr[data-value-hit='{SCHEMA}.e2e_vals.e2e_val'] td"))
        app.press(".tazlo-search-window [data-action='preview']")
        wait_until(lambda: "1 row" in content(app.wait_for(".tazlo-search-window [data-part=preview]")), 20, what="the preview")
        # the rows show in a result grid, read-only
        grid = app.wait_for(".tazlo-search-preview-grid .tg-root", 10)
        wait_until(lambda: "50%" in content(grid), 10, what="the row in the grid")
        self.assertNotIn("O'Brien", content(grid))
        app.screenshot("search-3-data-value-search.png")

    def test_1c_sql_file_search_by_exact_name(self):
        folder = os.path.join(self.root, "sql-files")
        for i in range(2500):
            sub = os.path.join(folder, f"part{i % 5}")
            os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, f"query_{i}.sql"), "w") as f:
                f.write(f"select {i};\n")
        for name in ("orders.sql", "orders_old.sql"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("select * from orders;\n")
        app = self.start()
        app.keys(["Control", "Shift", "d"])
        app.press(".tazlo-search-window [data-mode='files']")
        field = app.wait_for(".tazlo-search-window input[aria-label='Folder']")
        app.pointer_click(field)
        app.type(field, folder)
        text = app.wait_for(".tazlo-search-window input[aria-label='Search text']")
        app.pointer_click(text)
        app.type(text, "ORDERS")
        app.click(app.find(".tazlo-search-window select[aria-label='Search the search text in'] option[value='name']"))
        app.click(app.find(".tazlo-search-texts input[type=checkbox]"))  # Exact
        app.press(".tazlo-search-window [data-action='search']")
        content = lambda el: app.execute("return arguments[0].textContent", {ELEMENT: el})
        summary = wait_until(lambda: [content(e) for e in app.find_all(".tazlo-search-window [data-part=summary]")], 60, what="the summary")[0]
        self.assertTrue(summary.startswith("1 file · 2000 files searched"), summary)
        self.assertIn("Stopped at the maximum results", summary)
        self.assertEqual([app.execute("return arguments[0].dataset.file", {ELEMENT: e}) for e in app.find_all("[data-file]")], ["orders.sql"])
        app.screenshot("search-4-sql-file-search.png")

    def test_1d_time_out_and_cancel_keep_what_was_found(self):
        settings = Ide(self.root).settings
        os.makedirs(settings, exist_ok=True)
        path = os.path.join(settings, "preferences.json")
        doc = {"schemaVersion": 2, "user": {}, "workspaces": {}, "connections": {}}
        if os.path.exists(path):
            with open(path) as f:
                doc = json.load(f)
        doc.setdefault("user", {})["search.database.queryTimeout"] = 2
        with open(path, "w") as f:
            json.dump(doc, f)
        self.addCleanup(self.forget_timeout, path)
        # pg_get_viewdef of the view waits for the lock psql holds on its table
        locker = psql_session("e2e-search-lock", "begin;", f"lock table {SCHEMA}.lock_base in access exclusive mode;")
        self.procs.append(locker)
        pid_of("e2e-search-lock")
        wait_until(lambda: psql("select count(*) from pg_locks l join pg_class c on c.oid = l.relation "
                                "where c.relname = 'lock_base' and l.mode = 'AccessExclusiveLock' and l.granted") == "1", 10, what="the lock")
        app = self.start()
        app.keys(["Control", "Shift", "d"])
        field = app.wait_for(".tazlo-search-window input[aria-label='Search text']")
        app.pointer_click(field)
        app.type(field, "e2e_marker_line")
        wait_until(lambda: app.find_all(".tazlo-search-window select[aria-label='Schema'] option[value='*']"), 10, what="the schemas")
        app.click(app.find(".tazlo-search-window select[aria-label='Schema'] option[value='*']"))
        app.press(".tazlo-search-window [data-action='search']")
        content = lambda el: app.execute("return arguments[0].textContent", {ELEMENT: el})
        link = app.wait_for(".tazlo-search-failures button", 30)
        self.assertEqual(content(link), "1 part could not be searched")
        app.pointer_click(link)
        self.assertEqual([content(li) for li in app.find_all(".tazlo-search-failures li")],
                         ["view queries: Stopped after 2 s (Preferences › Editor › Search & Replace › Query timeout)"])
        app.wait_for(f"tr[data-hit='{SCHEMA}.find_me_total(n integer)']")
        app.screenshot("search-5-time-out.png")

        # Cancel while the view queries wait: the routine found before stays
        app.press(".tazlo-search-window [data-action='search']")
        wait_until(lambda: any("Searching view queries" in content(p) for p in app.find_all(".tazlo-search-progress")), 20,
                   what="the wait on the views")
        app.press(".tazlo-search-window [data-action='cancel']")
        summary = wait_until(lambda: [content(e) for e in app.find_all(".tazlo-search-window [data-part=summary]")], 10, what="the summary")[0]
        self.assertIn("Cancelled — partial results", summary)
        self.assertTrue(summary.startswith("1 object, 1 matching line"), summary)
        app.wait_for(f"tr[data-hit='{SCHEMA}.find_me_total(n integer)']")
        app.screenshot("search-6-cancelled.png")
        locker.kill()

    @staticmethod
    def forget_timeout(path):
        with open(path) as f:
            doc = json.load(f)
        doc.get("user", {}).pop("search.database.queryTimeout", None)
        with open(path, "w") as f:
            json.dump(doc, f)

    def test_2_session_manager_lock_tree_and_terminate_through_the_guard(self):
        app = self.start()
        # production protection for this connection, from the Connection Manager
        app.click(app.wait_for(".tazlo-titlebar-connection"))
        app.click(app.wait_for(".tazlo-overlay [aria-label='Connection Manager'] [data-connection-id]"))
        app.section("Protection")
        app.click(app.find("select[data-field='environment'] option[value='production']"))
        app.action("save")
        app.action("close")
        wait_until(lambda: not app.exists("[aria-label='Connection Manager']"), 10, what="the manager to close")

        a = psql_session("e2e-chain-a", "begin;", f"update {TABLE} set v = 1 where id = 1;")
        self.procs.append(a)
        pa = pid_of("e2e-chain-a")
        wait_until(lambda: psql(f"select state from pg_stat_activity where pid = {pa}") == "idle in transaction", 10, what="A idle")
        b = psql_session("e2e-chain-b", f"update {TABLE} set v = 2 where id = 1;")
        self.procs.append(b)
        pb = pid_of("e2e-chain-b")
        wait_until(lambda: psql(f"select wait_event_type from pg_stat_activity where pid = {pb}") == "Lock", 10, what="B waits")
        c = psql_session("e2e-chain-c", f"update {TABLE} set v = 3 where id = 1;")
        self.procs.append(c)
        pc = pid_of("e2e-chain-c")
        wait_until(lambda: psql(f"select wait_event_type from pg_stat_activity where pid = {pc}") == "Lock", 10, what="C waits")

        app.menu("Tools")
        app.ribbon("session.manager", "Session Manager")
        app.wait_for(".tazlo-sm-window", 15)
        filt = app.wait_for(".tazlo-sm-window input[aria-label='Filter']")
        app.pointer_click(filt)
        app.type(filt, "e2e-chain")
        app.press(".tazlo-sm-window [data-action='lock-tree']")
        def tree():
            return [(int(app.execute("return arguments[0].dataset.pid", {ELEMENT: r})),
                     int(app.execute("return arguments[0].dataset.depth", {ELEMENT: r})))
                    for r in app.find_all(".tazlo-sm-table tbody tr")]
        wait_until(lambda: tree() == [(int(pa), 0), (int(pb), 1), (int(pc), 2)], 20, what="A › B › C")
        status = app.text(app.wait_for(".tazlo-sm-status"))
        self.assertIn("waiting for a lock", status)
        app.screenshot("sessions-1-lock-tree.png")

        app.pointer_click(app.wait_for(f".tazlo-sm-table tr[data-pid='{pc}'] td"))
        app.press(".tazlo-sm-details [data-tab='details']")
        head = app.wait_for(".tazlo-sm-details [data-item='Head of the wait chain'] dd", 10)
        self.assertTrue(app.text(head).startswith(f"{pa} (postgres, e2e-chain-a, idle in transaction"), app.text(head))
        app.screenshot("sessions-2-details-head-of-chain.png")

        # terminate the head: declined in the guard, it stays
        app.press(f".tazlo-sm-details [data-action='terminate-blocker']")
        self.assertTrue(app.dialog_text().startswith(f"Terminate process {pa}?"))
        app.answer("Terminate")
        question = app.dialog_text()
        self.assertIn("it acts on other sessions or on the server", question)
        self.assertIn("pg_terminate_backend", question)
        app.screenshot("sessions-3-guard-question.png")
        app.answer("Cancel")
        hold(1, "the session not ended")
        self.assertEqual(psql(f"select count(*) from pg_stat_activity where pid = {pa}"), "1")

        # accepted: A ends, B's update goes through, C now waits for B
        app.press(f".tazlo-sm-details [data-action='terminate-blocker']")
        app.answer("Terminate")
        app.dialog_text()
        app.answer("Run")
        wait_until(lambda: psql(f"select count(*) from pg_stat_activity where pid = {pa}") == "0", 10, what="A to end")
        wait_until(lambda: psql(f"select coalesce(wait_event_type, '') from pg_stat_activity where pid = {pb}") != "Lock", 10,
                   what="B to go on")
        # B's update committed, so C went on too: nothing waits any more. The
        # window read the sessions once after the terminate, maybe before C
        # went on (a busy server): once the server says so, Refresh shows it.
        wait_until(lambda: psql("select count(*) from pg_stat_activity where application_name like 'e2e-chain-%'"
                                " and wait_event_type = 'Lock'") == "0", 20, what="nothing waiting for a lock")
        app.press(".tazlo-sm-window [data-action='refresh']")
        wait_until(lambda: app.exists(".tazlo-sm-table") and "No process waits for a lock another holds." in app.text(app.wait_for(".tazlo-sm-table")), 20,
                   what="an empty lock tree after the refresh")
        app.screenshot("sessions-4-after-terminate.png")

    def test_3_vacuum_marks_guarded_vacuum_and_a_replication_slot(self):
        psql(f"drop table if exists {TABLE}_bloat; create table {TABLE}_bloat (id int) with (autovacuum_enabled = false);"
             f"insert into {TABLE}_bloat select generate_series(1, 2000); delete from {TABLE}_bloat where id > 100;"
             "select pg_stat_force_next_flush()")
        psql("select pg_drop_replication_slot('e2e_sm_slot') from pg_replication_slots where slot_name = 'e2e_sm_slot'")
        psql("select pg_create_physical_replication_slot('e2e_sm_slot', true)")
        self.addCleanup(lambda: psql(f"drop table if exists {TABLE}_bloat; "
                                     "select pg_drop_replication_slot('e2e_sm_slot') from pg_replication_slots where slot_name = 'e2e_sm_slot'"))
        app = self.start()
        app.menu("Tools")
        app.ribbon("session.manager", "Session Manager")
        app.press(".tazlo-sm-window [data-page='vacuum']")
        row_css = f".tazlo-sm-window tr[data-table='public.{TABLE}_bloat']"
        def dead():
            rows = app.find_all(row_css)
            return app.execute("return arguments[0].textContent", {ELEMENT: app.find(row_css + " [data-col=dead]")}) if rows else None
        try:
            wait_until(lambda: dead() == "1,900", 20, what="the dead rows")
        except TimeoutError:
            app.screenshot("sessions-failed-vacuum.png")
            raise AssertionError(f"dead rows read {dead()!r}") from None
        marks = [app.execute("return arguments[0].textContent", {ELEMENT: m}) for m in app.find_all(row_css + " .tazlo-sm-mark")]
        self.assertEqual(marks, ["autovacuum off", "vacuum due"])
        app.pointer_click(app.wait_for(row_css + " td"))
        app.screenshot("sessions-5-vacuum-and-bloat.png")
        # VACUUM ANALYZE on the production connection passes the guard first
        app.press(".tazlo-sm-window [data-vacuum='vacuumAnalyze']")
        self.assertIn(f'VACUUM (ANALYZE) "public"."{TABLE}_bloat"', app.dialog_text())
        app.answer("Run")
        # the vacuum ran; how many dead rows it could remove depends on the
        # oldest snapshot of the shared cluster, so the page must show what the server counts
        wait_until(lambda: psql(f"select vacuum_count > 0 and analyze_count > 0 from pg_stat_user_tables where relname = '{TABLE}_bloat'") == "t",
                   20, what="the vacuum to run")
        left = int(psql(f"select n_dead_tup from pg_stat_user_tables where relname = '{TABLE}_bloat'"))
        wait_until(lambda: dead() == f"{left:,}", 20, what="the page read again")

        app.press(".tazlo-sm-window [data-page='replication']")
        content = lambda el: app.execute("return arguments[0].textContent", {ELEMENT: el})
        slot = wait_until(lambda: [r for r in app.find_all(".tazlo-sm-replication tr") if "e2e_sm_slot" in content(r)], 20,
                          what="the slot")[0]
        self.assertIn("physical", content(slot))
        self.assertIn("primary", app.text(app.wait_for(".tazlo-sm-replication .tazlo-sm-summary")))
        app.screenshot("sessions-6-replication.png")

    def test_4_slowed_vacuum_shows_its_progress_and_cancel_stops_it(self):
        psql(f"drop table if exists {TABLE}_big; create table {TABLE}_big (id int, pad text);"
             f"insert into {TABLE}_big select g, repeat('x', 200) from generate_series(1, 20000) g; delete from {TABLE}_big where id % 2 = 0")
        self.addCleanup(lambda: psql(f"drop table if exists {TABLE}_big"))
        vac = psql_session("e2e-vacuum", "set vacuum_cost_delay = 100;", "set vacuum_cost_limit = 1;", f"vacuum {TABLE}_big;")
        self.procs.append(vac)
        pv = pid_of("e2e-vacuum")
        wait_until(lambda: psql(f"select count(*) from pg_stat_progress_vacuum where pid = {pv}") == "1", 20, what="the vacuum to run")
        app = self.start()
        app.menu("Tools")
        app.ribbon("session.manager", "Session Manager")
        filt = app.wait_for(".tazlo-sm-window input[aria-label='Filter']")
        app.pointer_click(filt)
        app.type(filt, "e2e-vacuum")
        app.pointer_click(app.wait_for(f".tazlo-sm-table tr[data-pid='{pv}'] td", 20))
        app.press(".tazlo-sm-details [data-tab='progress']")
        content = lambda el: app.execute("return arguments[0].textContent", {ELEMENT: el})
        table = app.wait_for(".tazlo-sm-details .tazlo-sm-compact", 20)
        self.assertIn("VACUUM", content(table))
        self.assertIn(f"{TABLE}_big", content(table))
        self.assertIn("Percent", content(table))
        app.screenshot("sessions-7-vacuum-progress.png")
        # Cancel the statement: asked, guarded on the production connection, then sent
        app.press(".tazlo-sm-window [data-action='cancel']")
        self.assertTrue(app.dialog_text().startswith(f"Cancel the statement of process {pv}?"))
        app.answer("Cancel Statement")
        self.assertIn("pg_cancel_backend", app.dialog_text())
        app.answer("Run")
        wait_until(lambda: psql(f"select count(*) from pg_stat_progress_vacuum where pid = {pv}") == "0", 20, what="the vacuum to stop")
        self.assertEqual(psql(f"select state from pg_stat_activity where pid = {pv}"), "idle")


if __name__ == "__main__":
    unittest.main(verbosity=2)
