"""End-to-end: the result grid of a SQL window on the real executable against
the fixture cluster. A query's rows arrive in the grid; Fetch All reads the
rest in one pass of the query (asking once at 100,000 rows), a table that
changes meanwhile still gives the rows of one read, Stop keeps the rows; the
Totals, Filter and grouping work by pointer and keys."""
import os
import re
import subprocess
import unittest

from fixture import ProfileCase, env, psql
from webdriver import ELEMENT, App, until_done, wait_until

TABLE = "tazlo_e2e_grid"
PROFILE_ID = "e2e-grid"
MARK = "grid-e2e-pass"


def fetched(status, count):
    """The status line's count, with or without a focused row ("Row 2 of 3 fetched" or "3 rows fetched")."""
    n = re.escape(count)
    return re.search(rf"(?:\bof {n}|(?<![\d,]){n} rows?) fetched", status) is not None


def web_process_of(pid):
    """The web process the program started (its page's renderer)."""
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{p}/comm") as f:
                comm = f.read()
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid and "WebKitWebProces" in comm:
            return int(p)
    return None


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) / 1024 for line in f if line.startswith("VmRSS:"))


def settled_mb(pid, what):
    """The resident size once it stops moving (freed memory goes back to the
    system over some seconds): readings over ten seconds within 3 MB."""
    seen = []

    def steady():
        seen.append(resident_mb(pid))
        last = seen[-21:]
        return len(last) == 21 and max(last) - min(last) < 3 and last[-1]
    return wait_until(steady, 120, interval=0.5, what=what)


def server_log():
    with open(os.path.join(os.path.dirname(env("TAZLO_TEST_PG_DATA")), "server.log"), errors="replace") as f:
        return f.read()


class Ide(App):
    def active_window(self):
        wid = wait_until(lambda: self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "return w ? w.dataset.windowId : null;"), 15, what="a visible SQL window")
        return f".tazlo-sql-window[data-window-id='{wid}']"

    def run_sql(self, text):
        area = self.wait_for(self.active_window() + " .monaco-editor textarea", 20)

        # a window just opened takes a frame or more to lay its editor out
        until_done(lambda: self.click(self.find(self.active_window() + " .monaco-editor .view-lines")),
                   "not interactable", 10, what="the editor laid out for a click")
        self.keys(["Control", "a"])
        self.type(area, text)
        self.keys(["Control", "Enter"])

    def grid(self):
        # the shown result's grid: grids of other results stay in the page, hidden
        return self.active_window() + " .tazlo-result-grid:not([hidden]) .tg-root"

    def tool(self, title):
        return self.find(self.grid() + f" .tg-toolbar button[title='{title}']")

    def status(self):
        return self.text(self.find(self.grid() + " .tg-status"))

    def wait_status(self, accept, what, timeout=60):
        return wait_until(lambda: (lambda s: s if accept(s) else None)(self.status()), timeout, what=what)

    def header(self, name):
        return self.wait_for(self.grid() + f" .tg-hcell[data-col='{name}']")

    def shown_cells(self, column_index, region=".tg-clip:first-child"):
        """Texts of the drawn cells of one column position of a region (the
        scrolling columns, or ".tg-frozen" with the row number first), top to bottom."""
        return self.execute(
            "const rows = [...document.querySelectorAll(arguments[0] + ' .tg-pane .tg-body ' + arguments[2] + ' .tg-row')];"
            "rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
            "const pane = document.querySelector(arguments[0] + ' .tg-pane');"
            "return rows.filter(r => parseFloat(r.style.top) >= 0).map(r => { const c = [...r.children]"
            ".sort((a, b) => parseFloat(a.style.left) - parseFloat(b.style.left))[arguments[1]]; return c ? c.textContent : null; });",
            self.grid(), column_index, region)

    def answer(self, label, timeout=30):
        def find():
            for b in self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button, .tazlo-overlay:last-of-type button"):
                if self.text(b).strip() == label:
                    return b
            return None
        self.click(wait_until(find, timeout, what=f"the button {label}"))

    def dialog_text(self):
        return wait_until(lambda: (lambda e: self.text(e[0]) if e else None)(self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog")),
                          60, what="a dialog")

    def menu_item(self, label):
        def find():
            for li in self.find_all(".tazlo-context-menu [role=menuitem], .tazlo-menu [role=menuitem], [role=menu] [role=menuitem]"):
                if self.text(li).strip().startswith(label):
                    return li
            return None
        self.click(wait_until(find, 10, what=f"the menu item {label}"))

    def context_click(self, element):
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT: element, "element-6066-11e4-a52f-4099f9a4cd52": element}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
        self.cmd("DELETE", "/actions")


class GridTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E Grid"
    folder_prefix = "tazlo-e2e-grid-"

    @classmethod
    def prepare(cls):
        psql(f"drop table if exists {TABLE}; create table {TABLE} as select g as id, 'name ' || g as name,"
             f" (g % 1000) * 1.25 as amount, date '2026-01-01' + (g % 365) as day, 'dept ' || (g % 4) as dept,"
             f" md5(g::text) as h1, md5((g+1)::text) as h2, md5((g+2)::text) as h3, g % 7 as wk"
             f" from generate_series(1, 250000) g; alter table {TABLE} add primary key (id)")
        psql("alter system set log_statement = 'all'")
        psql("select pg_reload_conf()")

    @classmethod
    def cleanup(cls):
        psql("alter system reset log_statement")
        psql("select pg_reload_conf()")
        psql(f"drop table if exists {TABLE}")

    def open_window(self):
        app = self.launch(connect=False)
        try:
            app.connect_saved()
        except TimeoutError:
            app.screenshot("grid-failed-connect.png")
            raise
        app.keys(["Control", "n"])
        return app

    def test_1_fetch_all_is_one_read_of_a_changing_table(self):
        app = self.open_window()
        before = server_log().count(MARK)
        app.run_sql(f"select /* {MARK} */ * from {TABLE} order by id")
        app.header("id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")
        self.assertEqual(app.shown_cells(0)[:3], ["1", "2", "3"])

        # Rows that sort first arrive from a second session after the first page.
        psql(f"insert into {TABLE} (id, name) select -g, 'early ' || g from generate_series(1, 5) g")
        app.click(app.tool("Fetch all rows"))
        question = app.dialog_text()
        self.assertIn("100,000 rows are loaded and more follow. Continue fetching all rows?", question)
        app.screenshot("grid-1-fetch-all-question.png")
        app.answer("Continue")
        app.wait_status(lambda s: s.startswith("Complete") and fetched(s, "250,005"), "all rows", 180)
        self.assertFalse(app.exists(".tazlo-overlay .tazlo-dialog"), "asked only once")

        # The query ran twice in all: its first page and the one pass.
        log = server_log()[0:]
        self.assertEqual(log.count(MARK) - before, 2, "the first page and one pass")
        self.assertNotRegex(log, re.compile(MARK + r"[\s\S]{0,200}tazlo_page offset [1-9]"))

        # Totals over the fetched rows: no id twice, none missing.
        app.click(app.header("id"))
        app.click(app.tool("Totals of the current column"))
        app.wait_for(".tazlo-dialog[aria-label='Totals']")
        for label in ("Count rows", "Count distinct", "Minimum"):
            app.click(app.find(f".tazlo-dialog input[aria-label='{label}']"))
        # Sum was ticked for the column by default: leave it out.
        sums = app.find_all(".tazlo-dialog input[aria-label='Sum']")
        if sums and app.execute("return arguments[0].checked", {ELEMENT: sums[0]}):
            app.click(sums[0])
        app.answer("OK")
        totals = app.wait_for(app.grid() + " .tg-totals")
        text = wait_until(lambda: (lambda t: t if "Count rows" in t else None)(app.text(totals)), 10, what="the totals")
        count = psql(f"select count(*) from {TABLE}")
        self.assertEqual(count, "250005")
        self.assertIn("Count rows: 250,005", text)
        self.assertIn("Count distinct: 250,005", text)
        self.assertIn("Minimum: -5", text)

        # Freeze the first two columns and scroll to row 100,000.
        app.context_click(app.header("name"))
        app.menu_item("Freeze Columns Up to Here")
        pane = app.find(app.grid() + " .tg-pane")
        app.execute("arguments[0].scrollTop = 99995 * 28; arguments[0].scrollLeft = 400;", {ELEMENT: pane})
        wait_until(lambda: "99995" in (app.shown_cells(1, ".tg-frozen") or []), 10, what="rows near 100,000")
        app.wait_frame()
        app.screenshot("grid-2-100k-rows-frozen-columns-totals.png")
        # frozen columns stay at the left while the rest scrolled
        left = app.execute("return [...document.querySelectorAll(arguments[0] + ' .tg-header .tg-frozen .tg-hcell')].map(e => e.dataset.col)", app.grid())
        self.assertEqual(left, ["id", "name"])
        psql(f"delete from {TABLE} where id < 0")

    def test_2_stop_keeps_the_rows(self):
        app = self.open_window()
        app.run_sql(f"select * from {TABLE} order by id")
        app.header("id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")
        app.click(app.tool("Fetch all rows"))
        self.assertIn("Continue fetching all rows?", app.dialog_text())
        app.answer("Stop")
        app.wait_status(lambda s: s.startswith("Stopped"), "the stopped state")
        self.assertTrue(fetched(app.status(), "100,000+"), app.status())
        # one count in one format: the result's tab, its toolbar and its status line
        tab = app.text(app.find(app.active_window() + " .tazlo-result-tabs .tazlo-count"))
        self.assertEqual(tab, "100,000+")
        caption = lambda: app.execute("return [...document.querySelectorAll('.tg-caption')]"  # noqa: E731
                                      ".filter(e => e.offsetParent !== null).map(e => e.textContent).join(' | ')")
        said = wait_until(lambda: (lambda t: t if "rows fetched" in t else None)(caption()), 10,
                          what="the fetched count on the toolbar")
        self.assertEqual(re.findall(r"\d[\d,]*\+?(?= rows fetched)", said), ["100,000+"], said)
        app.screenshot("grid-stopped-fetch-all-one-count.png")
        # the session is free again: Fetch Next goes on after the kept rows
        app.click(app.tool("Fetch next rows"))
        app.wait_status(lambda s: fetched(s, "100,100+"), "the next batch")
        # Select All with more rows in the database asks first
        app.click(app.find(app.grid() + " .tg-rowhdr"))
        app.keys(["Control", "a"])
        self.assertIn("Only the 100,100 rows fetched so far can be selected", app.dialog_text())
        app.answer("Select Fetched Rows")
        app.wait_status(lambda s: "900,900 cells selected" in s, "the fetched rows selected")

    def test_3_filter_dialog_and_grouping(self):
        app = self.open_window()
        app.run_sql(f"select id, dept, amount, day from {TABLE} where id <= 40 order by id")
        app.header("dept")
        app.wait_status(lambda s: fetched(s, "40") and s.startswith("Complete"), "forty rows")
        app.click(app.tool("Filter…"))
        app.wait_for(".tazlo-dialog[aria-label='Filter']")
        col = app.find(".tazlo-dialog select[aria-label='Column']")
        app.click(col)
        app.click(app.find(".tazlo-dialog select[aria-label='Column'] option[value='2']"))
        app.click(app.find(".tazlo-dialog select[aria-label='Operator'] option[value='>=']"))
        value = app.find(".tazlo-dialog input[aria-label='Value']")
        app.click(value)
        app.type(value, "30")
        wait_until(lambda: "amount >= '30'" in app.text(app.find(".tazlo-dialog .tg-dlg-preview")), 5, what="the preview")
        app.screenshot("grid-3-filter-dialog.png")
        app.answer("Filter fetched rows")
        app.wait_status(lambda s: "· 17 shown" in s and "Local filter" in s, "the filtered rows")

        # group by dept through the header menu, with a sum per group
        app.click(app.tool("Clear filters"))
        app.wait_status(lambda s: "Local filter" not in s, "no filter")
        app.context_click(app.header("dept"))
        app.menu_item("Group by dept")
        groups = wait_until(lambda: app.execute("return [...document.querySelectorAll(arguments[0] + ' .tg-grouprow')].map(e => e.textContent)", app.grid()),
                            10, what="group rows")
        self.assertTrue(groups[0].startswith("▾dept: dept 0 (10 rows)"), groups)
        self.assertIn("Grouped by dept", app.status())
        # Enter on a group row collapses it
        app.click(app.find(app.grid() + " .tg-grouprow"))
        app.keys(["Enter"])
        wait_until(lambda: app.execute("return document.querySelector(arguments[0] + ' .tg-grouprow').textContent.startsWith('▸')", app.grid()),
                   5, what="the collapsed group")
        app.wait_frame()
        app.screenshot("grid-4-grouped.png")

    def test_4_database_sort_qbe_count_format_value_filter_find(self):
        app = self.open_window()
        app.run_sql(f"select id, dept, amount, name from {TABLE} where id <= 1000")
        app.header("id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")

        # Count all rows
        app.click(app.tool("Count all rows"))
        app.wait_status(lambda s: "1,000 in total" in s, "the count")

        # Sort in the database through the Sort dialog: the highest ids first
        app.click(app.tool("Sort…"))
        app.wait_for(".tazlo-dialog[aria-label='Sort']")
        app.answer("Add sort column")
        app.click(app.find(".tazlo-dialog select[aria-label='Direction'] option[value='desc']"))
        app.click(app.find(".tazlo-dialog input[type=radio]:not(:checked)"))
        preview = app.text(app.wait_for(".tazlo-dialog .tg-dlg-preview"))
        self.assertIn('order by "id" DESC', preview)
        app.screenshot("grid-5-sort-dialog.png")
        app.answer("Sort")
        app.wait_status(lambda s: "Sorted in database" in s, "the database sort")
        wait_until(lambda: app.shown_cells(0)[:2] == ["1000", "999"], 10, what="rows sorted in the database")

        # Query by example: Enter re-queries with the criteria
        app.click(app.tool("Query by example"))
        box = app.wait_for(app.grid() + " input[aria-label='Query by example: dept']")
        app.click(box)
        app.type(box, "dept 2")
        app.keys(["Enter"])
        app.wait_status(lambda s: "Database filter" in s and fetched(s, "100+"), "the query-by-example filter")
        wait_until(lambda: set(app.shown_cells(1)[:5]) == {"dept 2"}, 10, what="dept 2 rows only")
        self.assertEqual(app.shown_cells(0)[:2], ["998", "994"])

        # Format: two decimals and thousands separators on amount
        app.context_click(app.header("amount"))
        app.menu_item("Format…")
        app.wait_for(".tazlo-dialog")
        dec = app.find(".tazlo-dialog input[aria-label='Decimals']")
        app.click(dec)
        app.type(dec, "2")
        app.click(app.find(".tazlo-dialog .tg-check input"))
        app.answer("OK")
        wait_until(lambda: app.shown_cells(2)[0] == "1,247.50", 10, what="the formatted amount")

        # The value filter reads the whole query's distinct values
        app.click(app.find(app.grid() + " .tg-hcell[data-col='dept'] .tg-hfilter"))
        app.wait_for(".tazlo-dialog")
        app.click(app.find(".tazlo-dialog input[type=radio]:not(:checked)"))
        # read in one script: the list is drawn again when the database's values arrive
        value_labels = lambda: app.execute("return [...document.querySelectorAll('.tazlo-dialog .tg-valuelist label')].map(e => e.innerText)")
        labels = wait_until(lambda: (lambda ls: ls if any("dept 2" in t for t in ls) else None)(value_labels()), 15,
                            what="the values from the database")
        self.assertEqual(len(labels), 2, labels)  # "(Select All)" and the one value the other filters leave
        app.screenshot("grid-6-value-filter.png")
        app.answer("Cancel")

        # Find: F3 goes to the next match
        app.click(app.find(app.grid() + " .tg-pane"))
        app.keys(["Control", "f"])
        box = app.wait_for(app.grid() + " input[aria-label='Find in fetched rows']")
        app.type(box, "name 99")
        wait_until(lambda: "of" in app.text(app.find(app.grid() + " .tg-find-count")), 10, what="the match count")
        app.keys(["Enter"])
        wait_until(lambda: app.text(app.find(app.grid() + " .tg-find-count")).startswith("1 of"), 10, what="the first match")
        # Ctrl+F went to the grid, not to the editor's own find
        self.assertFalse(app.execute("return !!document.querySelector('.find-widget.visible')"))
        app.wait_frame()
        app.screenshot("grid-7-find-and-formats.png")

    def test_5_refresh_on_notify_columns_and_split(self):
        app = self.open_window()
        psql("drop table if exists tazlo_e2e_grid_live; create table tazlo_e2e_grid_live (n int); insert into tazlo_e2e_grid_live values (1)")
        self.addCleanup(psql, "drop table if exists tazlo_e2e_grid_live")
        app.run_sql("select n, n * 2 as twice from tazlo_e2e_grid_live order by n")
        app.header("n")
        app.wait_status(lambda s: fetched(s, "1"), "one row")
        if "Row 1 of" not in app.status():
            # no row has focus yet: the count alone, without a dash for the row
            self.assertIn("1 row fetched", app.status())
            app.screenshot("grid-8-count-without-focus.png")

        # Refresh when notified: a commit elsewhere plus NOTIFY re-runs the query
        app.click(app.tool("Auto refresh"))
        app.menu_item("When notified on a channel (LISTEN)…")
        box = app.wait_for(".tazlo-dialog input[aria-label='Channel']")
        app.type(box, "grid_e2e")
        app.answer("Listen")
        wait_until(lambda: "grid_e2e" in app.text(app.tool("Auto refresh")), 10, what="the channel on the button")
        wait_until(lambda: psql("select count(*) from pg_stat_activity where query like 'LISTEN%grid_e2e%'") == "1", 15,
                   what="the listener's session")
        psql("insert into tazlo_e2e_grid_live values (2), (3); notify grid_e2e")
        try:
            app.wait_status(lambda s: fetched(s, "3"), "the refreshed rows", 20)
        except TimeoutError as e:
            app.screenshot("grid-failed-refresh.png")
            said = app.execute("return [...document.querySelectorAll('.tazlo-notice, [data-notice]')].map(e => e.textContent)")
            raise TimeoutError(f"{e}; Auto refresh shows {app.text(app.tool('Auto refresh'))!r}; notices: {said!r}") from e

        # Columns: hide one; split the grid into two panes
        app.click(app.tool("Columns…"))
        app.wait_for(".tazlo-dialog[aria-label='Columns']")
        app.click(app.find(".tazlo-dialog input[aria-label='twice']"))
        app.screenshot("grid-8-columns-dialog.png")
        app.answer("OK")
        wait_until(lambda: not app.find_all(app.grid() + " .tg-hcell[data-col='twice']"), 10, what="the hidden column")
        app.click(app.tool("Split grid"))
        wait_until(lambda: len(app.find_all(app.grid() + " .tg-pane")) == 2, 10, what="two panes")
        app.wait_frame()
        app.screenshot("grid-9-split-and-listen.png")
        # Off stops the listener
        app.click(app.tool("Auto refresh"))
        app.menu_item("Off")
        wait_until(lambda: psql("select count(*) from pg_stat_activity where query like 'LISTEN%grid_e2e%'") == "0", 15,
                   what="the listener to stop")

    def test_6_pages_across_a_concurrent_scan_are_one_order(self):
        # Larger than a quarter of the shared buffers, so a second scan of it
        # joins one already running.
        table = "tazlo_e2e_grid_scan"
        psql(f"drop table if exists {table}; drop sequence if exists {table}_seen;"
             f" create table {table} as select g as id, repeat('x', 120) as pad from generate_series(1, 400000) g;"
             f" create sequence {table}_seen;"
             f" create function {table}_tick() returns boolean language plpgsql as"
             f" $$ begin perform pg_sleep(0.0002); return nextval('{table}_seen') > 0; end $$")
        self.addCleanup(psql, f"drop table if exists {table}; drop sequence if exists {table}_seen;"
                              f" drop function if exists {table}_tick()")
        # Another session scans the table slowly, counting the rows it has read.
        scan = subprocess.Popen(
            [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"),
             "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres",
             "-c", f"select /* {table}-scan */ count(*) from {table} where {table}_tick()"],
            env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"),
                     PGOPTIONS="-c synchronize_seqscans=on -c max_parallel_workers_per_gather=0"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop_scan():
            psql(f"select pg_terminate_backend(pid) from pg_stat_activity where query like '%{table}-scan */%'"
                 " and pid <> pg_backend_pid()")
            scan.wait(30)
        self.addCleanup(stop_scan)
        wait_until(lambda: int(psql(f"select last_value from {table}_seen")) > 30000, 120,
                   what="the other scan well into the table")

        app = self.open_window()
        app.run_sql(f"select id from {table}")
        app.header("id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")
        app.click(app.tool("Fetch next rows"))
        app.wait_status(lambda s: fetched(s, "200+"), "the second page")
        # the other scan is still under way: its position is where a joined scan would start
        self.assertIsNone(scan.poll(), "the other scan ended too soon")

        # One read of the query, in a session of its own, gives the ids by place.
        one = psql(f"select id from {table} limit 200", options="-c synchronize_seqscans=off").split("\n")
        pane = app.find(app.grid() + " .tg-pane")

        def shown_pairs(top_row):
            app.execute("arguments[0].scrollTop = arguments[1] * 28;", {ELEMENT: pane}, top_row)
            # rows drawn ahead of the viewport count too: the pairs from the top row on
            return wait_until(lambda: (lambda places, ids: [(p, i) for p, i in zip(places, ids) if int(p) > top_row]
                                       if str(top_row + 1) in places and len(places) == len(ids) else None)(
                app.shown_cells(0, ".tg-frozen"), app.shown_cells(0)), 10, what=f"the rows from {top_row + 1}")

        for top in (0, 94):  # the first page, and where the second one begins
            pairs = shown_pairs(top)
            self.assertGreater(len(pairs), 8)
            for place, shown in pairs:
                self.assertEqual(shown, one[int(place) - 1], f"row {place}: {pairs}")
        caption = app.execute("return [...document.querySelectorAll('.tg-caption')]"
                              ".filter(e => e.offsetParent !== null).map(e => e.textContent).join(' | ')")
        self.assertIn("read by running the query again", caption)
        app.wait_frame()
        app.screenshot("grid-10-pages-across-a-concurrent-scan.png")

    def test_7_fetch_all_keeps_every_kind_of_cell_in_its_place(self):
        # Rows past the first batch of the pass hold texts with line breaks,
        # tabs and quotes, NULLs beside empty texts, numeric, bytea, array and
        # json values and a 1 MB text.
        table = "tazlo_e2e_grid_cells"
        psql(f"drop table if exists {table}; create table {table} as select g as id,"
             " case when g % 3 = 0 then null when g % 3 = 1 then '' else 'line ' || g || E'\\nnext\\t\"q\" ''s''' end as t,"
             " (g * 1.5)::numeric(12, 2) as n, decode(lpad(to_hex(g), 4, '0'), 'hex') as b,"
             " array[g::text, null, 'a,b'] as a, json_build_object('k', g, 's', 'x\"y') as j,"
             " case when g = 2400 then repeat('w', 1048576) else 'short' end as big"
             " from generate_series(1, 2500) g")
        self.addCleanup(psql, f"drop table if exists {table}")
        app = self.open_window()
        app.run_sql(f"select * from {table} order by id")
        app.header("id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")
        app.click(app.tool("Fetch all rows"))
        app.wait_status(lambda s: s.startswith("Complete") and fetched(s, "2,500"), "all rows", 120)
        pane = app.find(app.grid() + " .tg-pane")
        app.execute("arguments[0].scrollTop = 2397 * 28;", {ELEMENT: pane})
        wait_until(lambda: "2400" in (app.shown_cells(0) or []), 10, what="rows near 2,400")
        app.wait_frame()
        app.screenshot("grid-11-fetch-all-every-kind-of-cell.png")
        drawn = app.execute(
            "const rows = [...document.querySelectorAll(arguments[0] + ' .tg-pane .tg-body .tg-clip:first-child .tg-row')];"
            "return rows.map(r => [...r.children].sort((a, b) => parseFloat(a.style.left) - parseFloat(b.style.left))"
            ".map(c => ({ text: c.firstChild && c.firstChild.nodeType === 3 ? c.firstChild.textContent : c.textContent,"
            " title: c.title, nul: c.classList.contains('tg-null'), more: !!c.querySelector('.tg-more') })));", app.grid())
        want = {int(r.split("|")[0]): r.split("|") for r in psql(
            f"select id, n, encode(b, 'hex'), a::text, j::text from {table} where id between 2390 and 2410").split("\n")}
        checked = 0
        for cells in drawn:
            if len(cells) < 7 or not cells[0]["text"].isdigit() or int(cells[0]["text"]) not in want:
                continue
            g = int(cells[0]["text"])
            _, n, hexed, arr, js = want[g]
            t = cells[1]
            self.assertEqual(t["nul"], g % 3 == 0, f"row {g}: {t}")
            if g % 3 == 2:
                self.assertTrue(t["text"].startswith(f"line {g}"), f"row {g}: {t}")
                self.assertIn('"q"', t["text"])
            elif g % 3 == 1:
                self.assertEqual(t["text"], "", f"row {g}: {t}")
            # a number too wide for its column shows marks, and the value as its tip
            self.assertEqual(cells[2]["title"] or cells[2]["text"], n, f"row {g}: {cells[2]}")
            self.assertIn(hexed, cells[3]["text"], f"row {g}")
            self.assertEqual(cells[4]["text"], arr, f"row {g}")
            self.assertEqual(cells[5]["text"], js, f"row {g}")
            self.assertEqual(cells[6]["more"], g == 2400, f"row {g}: {cells[6]}")
            if g == 2400:
                self.assertTrue(cells[6]["text"].startswith("w" * 100), cells[6]["text"][:120])
            checked += 1
        self.assertGreater(checked, 5, drawn[:3])


    def test_8_a_million_rows_cost_the_page_about_twice_their_text(self):
        # Held as they arrive, column by column: growth of the web process
        # from the first page to all rows, against the characters of the rows.
        table = "tazlo_e2e_grid_million"
        psql(f"drop table if exists {table}; create table {table} as select g as id, g * 3 as a, g % 97 as b,"
             " (g % 1000) * 1.5 as c, 'n' || g as d, date '2026-01-01' + g % 365 as e, g % 2 = 0 as f,"
             " left(md5(g::text), 8) as h from generate_series(1, 1000000) g")
        self.addCleanup(psql, f"drop table if exists {table}")
        text_mb = int(psql(f"select sum(length(id::text) + length(a::text) + length(b::text) + length(c::text) + length(d)"
                           f" + length(e::text) + length(f::text) + length(h)) from {table}")) / 2 ** 20
        app = self.open_window()
        web = wait_until(lambda: web_process_of(app.program_pid()), 30, what="the web process")
        app.run_sql(f"select * from {table}")
        app.header("id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")
        first = settled_mb(web, "the resident size after the first page")
        app.click(app.tool("Fetch all rows"))
        app.answer("Continue", 120)
        app.wait_status(lambda s: s.startswith("Complete") and fetched(s, "1,000,000"), "all rows", 300)
        after = settled_mb(web, "the resident size after all rows")
        app.screenshot("grid-12-a-million-rows.png")
        grown = after - first
        self.assertLess(grown, 2 * text_mb, f"the page grew {grown:.0f} MB (first page {first:.0f} MB, all rows"
                                            f" {after:.0f} MB) for {text_mb:.0f} MB of rows' text")
        # every row is reachable: Ctrl+End goes to the millionth
        app.click(app.find(app.grid() + " .tg-pane .tg-body .tg-clip:first-child .tg-row > div"))
        app.keys(["Control", "End"])
        wait_until(lambda: "1000000" in (app.shown_cells(0, ".tg-frozen") or []), 20, what="the last row drawn")

    def test_9_a_new_run_starts_its_grid_afresh_and_a_kept_result_keeps_its_own(self):
        # The grid's elements are drawn again for the next run's result; nothing
        # of the last result's place, selection or find bar may stay with them.
        app = self.open_window()
        pane = app.grid() + " .tg-pane"
        state = lambda: app.execute(
            "const g = document.querySelector(arguments[0]); const p = g.querySelector('.tg-pane');"
            "return { top: Math.round(p.scrollTop), selected: g.querySelectorAll('.tg-sel, .tg-focus').length,"
            " find: !!g.querySelector('.tg-findbar'), result: g.dataset.resultId };", app.grid())

        def scrolled_and_selected():
            app.click(app.find(pane + " .tg-body .tg-clip:first-child .tg-row > div"))
            for _ in range(3):
                app.keys(["\ue00f"])  # Page Down
            wait_until(lambda: state()["top"] > 0, 10, what="the grid scrolled down")
            app.keys(["Control", "f"])
            app.type(app.wait_for(app.grid() + " input[aria-label='Find in fetched rows']"), "name 5")
            got = state()
            self.assertTrue(got["selected"] and got["find"], got)
            return got

        app.run_sql(f"select id, name from {TABLE} order by id")
        app.wait_status(lambda s: fetched(s, "100+"), "the first page")
        first = scrolled_and_selected()
        app.run_sql(f"select id + 1000 as id, name from {TABLE} order by id")
        wait_until(lambda: state()["result"] != first["result"], 30, what="the next run's grid")
        wait_until(lambda: (app.shown_cells(0) or [None])[0] == "1001", 10, what="the next run's first row")
        self.assertEqual({k: v for k, v in state().items() if k != "result"}, {"top": 0, "selected": 0, "find": False})

        # a pinned result stays beside the next run's: each grid keeps its own place
        pinned = scrolled_and_selected()
        app.click(app.tool("Pin result (kept when statements run again)"))
        app.run_sql(f"select id + 2000 as id, name from {TABLE} order by id")
        wait_until(lambda: (app.shown_cells(0) or [None])[0] == "2001", 30, what="the run beside the pinned result")
        self.assertEqual({k: v for k, v in state().items() if k != "result"}, {"top": 0, "selected": 0, "find": False})
        app.screenshot("grid-13-next-run-afresh.png")
        app.click(app.find(app.active_window() + " .tazlo-result-tabs [role=tab]:has([aria-label='Pinned'])"))
        wait_until(lambda: state()["result"] == pinned["result"], 10, what="the pinned result shown again")
        self.assertEqual(state(), pinned)


if __name__ == "__main__":
    unittest.main(verbosity=2)
