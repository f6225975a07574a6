"""End-to-end: a new user makes a report from File › New › Report, runs it
with F5 against the fixture cluster with a parameter, groups it with totals,
saves it, exports it to HTML (rendered by headless Chromium) and converts a
SQL window's queries into a report of two queries."""
import html
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import uuid

from fixture import env, psql, save_profile
from exports_test import answer_save_dialog
from dashboard_test import Dash
from webdriver import ELEMENT, OUTPUT, wait_until

TABLE = "tazlo_e2e_report_sales"
PROFILE_ID = "e2e-reports"
VIEW = "[data-testid=report-window]"
HOSTILE = "<img src=x onerror=alert(1)></script>"
PAIR = "tazlo_e2e_report_pair"
WRITER = "tazlo_e2e_report_writer"
ROWS = "tazlo_e2e_report_rows"
CALL_MARK = f"tazlo-e2e-report-call-{uuid.uuid4().hex}"
CURSOR = "tazlo_e2e_report_cursor"


class Reports(Dash):
    def report_status(self):
        return self.execute("const e = [...document.querySelectorAll(\"[data-testid=report-status]\")].find(x => x.offsetParent !== null);"
                            "return e ? e.textContent : ''")

    def save_report(self, path):
        """Save report through the save dialog; the saved definition, read back."""
        self.press(VIEW, "Save report")
        answer_save_dialog(path, "Save report")
        wait_until(lambda: os.path.exists(path), 20, what="the saved report")
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def preview_html(self):
        return self.execute("const f = [...document.querySelectorAll('iframe.report-preview')].find(x => x.offsetParent !== null);"
                            "return f ? f.srcdoc : ''")

    def check(self, within, label):
        """Clicks the check box of the shown label with this text."""
        box = wait_until(lambda: self.execute(
            "return [...document.querySelectorAll(arguments[0] + ' label')].filter(l => l.offsetParent !== null && l.textContent.trim() === arguments[1])"
            ".map(l => l.querySelector('input[type=checkbox]'))[0] || null", within, label), 15, what=f"the check box {label}")
        self.pointer_click(box[ELEMENT])

    def click_in_preview(self, css):
        """A real pointer click on an element inside the shown (sandboxed) preview frame."""
        # the frame may still be loading the run's document (a new frame for
        # each document) when it is entered: find and enter it again until it shows
        shown = {}

        def entered():
            self.cmd("POST", "/frame/parent", {})
            shown["frame"] = next(f for f in self.find_all("iframe.report-preview")
                                  if self.execute("return arguments[0].offsetParent !== null", {ELEMENT: f}))
            self.cmd("POST", "/frame", {"id": {ELEMENT: shown["frame"]}})
            found = self.find_all(css)
            return self.rect(found[0]) if found else None
        try:
            r = wait_until(entered, 20, what=css)
        finally:
            self.cmd("POST", "/frame/parent", {})
        frame = shown["frame"]
        # pointer input is placed in the main page's coordinates
        f = self.rect(frame)
        self.pointer_click_at(int(f["x"] + r["x"] + r["width"] / 2), int(f["y"] + r["y"] + r["height"] / 2))
        return frame

    def in_preview(self, frame, script):
        self.cmd("POST", "/frame", {"id": {ELEMENT: frame}})
        try:
            return self.execute(script)
        finally:
            self.cmd("POST", "/frame/parent", {})

    def drag_by(self, element, dx):
        r = self.rect(element)
        x0, y0 = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        self.pointer_drag(x0, y0, x0 + dx, y0)

    def designer_width(self):
        return self.execute("const e = [...document.querySelectorAll('.report-designer')].find(x => x.offsetParent !== null);"
                            "return e ? parseInt(e.style.width, 10) : 0")

    def ribbon(self, tab, entry):
        for m in self.find_all(".tazlo-menubar-item"):
            if self.text(m).strip() == tab:
                self.pointer_click(m)
                break
        self.pointer_click(self.wait_for(f"[data-entry='{entry}'] button"))


def calls_logged():
    """How often the procedure was called, from the marker it writes to the server log."""
    path = os.path.join(os.path.dirname(env("TAZLO_TEST_PG_DATA")), "server.log")
    with open(path, encoding="utf-8", errors="replace") as f:
        return sum(CALL_MARK in line for line in f)


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is missing")
class ReportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(f"drop table if exists {TABLE}; create table {TABLE} (region text, customer text, amount numeric);"
             f" insert into {TABLE} values ('east', 'Ann', 10), ('east', 'Bob', 5.5), ('west', 'Cy', 20),"
             f" ('west', $${HOSTILE}$$, 2), (null, 'Dee', 3), ('east', 'Eve', 1)")
        # a procedure handing back two cursors, and one that tries to write
        psql(f"create or replace procedure {PAIR}(inout a refcursor, inout b refcursor, min_amount numeric default 0) language plpgsql as $$"
             f" begin raise log '{CALL_MARK} %', min_amount;"
             f" open a for select customer, amount from {TABLE} where amount >= min_amount order by customer;"
             f" open b for select coalesce(region, '-') as region, count(*) as n from {TABLE} group by 1 order by 1; end $$;"
             f" create or replace procedure {WRITER}(inout c refcursor) language plpgsql as $$"
             f" begin insert into {TABLE} values ('north', 'Zed', 99); open c for select 1 as one; end $$;"
             f" create or replace function {ROWS}(min_amount numeric, who text default null) returns setof {TABLE} language sql as $$"
             f" select * from {TABLE} where amount >= min_amount and (who is null or customer = who) order by customer $$;"
             f" create or replace function {CURSOR}() returns refcursor language plpgsql as $$"
             f" declare c refcursor := 'tazlo''s \"cursor\"'; begin open c for select max(amount) as top from {TABLE}; return c; end $$")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-reports-")
        cls.out = os.path.join(cls.root, "out")
        os.makedirs(cls.out)
        save_profile(Reports, cls.root, PROFILE_ID, "E2E Reports")
        # the Reports panel lists the output folder, chosen for reports and dashboards alike
        settings = Reports(folder=cls.root).settings_dir
        path = os.path.join(settings, "preferences.json")
        doc = {"schemaVersion": 2, "user": {}, "workspaces": {}, "connections": {}}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
        doc.setdefault("user", {}).update({"files.directory.reports": cls.out, "files.directory.dashboards": cls.out + "/"})
        os.makedirs(settings, exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f)

    @classmethod
    def tearDownClass(cls):
        psql(f"drop procedure if exists {PAIR}; drop procedure if exists {WRITER}; drop function if exists {ROWS};"
             f" drop function if exists {CURSOR}; drop table if exists {TABLE}")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def start(self):
        app = Reports(folder=self.root)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        app.wait_window_settled()
        return app

    def test_1_new_report_run_group_save_export(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query",
                  f"select region, customer, amount from {TABLE}\n"
                  f" where cast(:MIN_AMOUNT as numeric) is null or amount >= cast(:MIN_AMOUNT as numeric)\n order by customer;")
        # the parameter bar offers the bind as a typed-in value
        field = app.visible(VIEW + " .report-params input")
        app.pointer_click(field)
        app.type(field, "2")
        app.keys(["F5"])
        wait_until(lambda: "5 rows" in app.report_status(), 60, what="the run's status")
        self.assertRegex(app.report_status(), r"^5 rows · 3 columns · \d+\.\d s$")
        doc = app.preview_html()
        self.assertIn("Grand total", doc)
        self.assertIn("40.5", doc)  # 10 + 5.5 + 20 + 2 + 3 (1 is below the minimum)
        app.choose(VIEW, "Add a group", "region")
        wait_until(lambda: "Region: east" in app.preview_html(), 15, what="the grouped preview")
        doc = app.preview_html()
        for text in ("Total east", "15.5", "Region: (blank)", "Total west"):
            self.assertIn(text, doc)
        self.assertNotIn("<img", doc)
        # two decimals and grouped thousands for the amounts
        app.pointer_click(app.visible(VIEW + " .report-formatting summary"))
        app.enter(VIEW, "Decimals of amount", "2")
        wait_until(lambda: "15.50" in app.preview_html(), 15, what="the amounts with two decimals")
        self.assertIn(">40.50<", app.preview_html())
        app.enter(VIEW, "Title", "Sales from {param:MIN_AMOUNT}")
        wait_until(lambda: "Sales from 2" in app.preview_html(), 15, what="the title with the parameter")
        app.wait_frame()
        app.screenshot("reports-1-grouped-preview.png")

        saved = os.path.join(self.out, "sales.tazloreport")
        d = app.save_report(saved)
        self.assertEqual(d["groups"], ["region"])
        self.assertEqual([c["total"] for c in d["columns"]], ["", "", "sum"])
        self.assertEqual(d["params"], {"MIN_AMOUNT": "2"})
        wait_until(lambda: "Report saved to " + saved in app.status_bar(), 10, what="the saved status")

        exported = os.path.join(self.out, "sales.html")
        app.press(VIEW, "Export to HTML")
        answer_save_dialog(exported, "Export report to HTML")
        wait_until(lambda: os.path.exists(exported) and os.path.getsize(exported) > 0, 20, what="the HTML export")
        with open(exported, encoding="utf-8") as f:
            page = f.read()
        self.assertNotIn("<img", page)
        self.assertIn(html.escape(HOSTILE, quote=True).replace("&#x27;", "&#39;"), page)
        self.assertEqual(len(re.findall(r"<script>", page)), 1)  # the fixed fold script only
        self.assertIn("<title>Sales from 2</title>", page)
        chromium = shutil.which("chromium")
        if chromium:
            shot = os.path.join(OUTPUT, "reports-2-html-export-chromium.png")
            os.makedirs(OUTPUT, exist_ok=True)
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", f"--screenshot={shot}",
                            "--window-size=900,700", "file://" + exported], capture_output=True, timeout=120)
            self.assertTrue(os.path.exists(shot), "chromium's screenshot of the export")
            # the same document printed to PDF, its pages checked and drawn
            pdf = os.path.join(self.out, "sales.pdf")
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", f"--print-to-pdf={pdf}",
                            "--no-pdf-header-footer", "file://" + exported], capture_output=True, timeout=120)
            info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
            self.assertRegex(info, r"Pages:\s+1\b")
            subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", pdf,
                            os.path.join(OUTPUT, "reports-7-printed-page")], check=True, timeout=60)

        # Excel, read back by LibreOffice
        xlsx = os.path.join(self.out, "sales.xlsx")
        app.press(VIEW, "Export to Excel")
        answer_save_dialog(xlsx, "Export report to Excel")
        wait_until(lambda: os.path.exists(xlsx) and os.path.getsize(xlsx) > 0, 20, what="the workbook")
        wait_until(lambda: "Report exported to " + xlsx in app.status_bar(), 10, what="the export status")
        subprocess.run(["unzip", "-t", xlsx], check=True, capture_output=True)
        subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{self.root}/lo", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                        "--outdir", self.out, xlsx], check=True, capture_output=True, timeout=180)
        with open(os.path.join(self.out, "sales.csv"), encoding="utf-8") as f:
            csv = f.read()
        for text in ("Sales from 2", "Region: east", "Total east", "Grand total", "40.5", HOSTILE):  # numbers stay numbers
            self.assertIn(text, csv)

    def test_2_convert_sql_window(self):
        app = self.start()
        app.main_menu("File", "file.new", "SQL Worksheet")
        area = app.wait_for(app.active_window() + " .monaco-editor textarea", 20)
        app.click(app.find(app.active_window() + " .monaco-editor .view-lines"))
        app.type(area, f"select region, amount from {TABLE} order by amount;\nupdate {TABLE} set amount = 0;\nselect count(*) as n from {TABLE};\n")
        app.ribbon("Session", "editor.convertToReport")
        app.visible(VIEW)
        wait_until(lambda: "Converted to a report of 2 queries, one dataset each (1 statement that is not a query was left out)" in app.status_bar(),
                   15, what="the conversion status")
        wait_until(lambda: "Query 1: 6 rows" in app.report_status(), 60, what="the converted report's run")
        doc = app.preview_html()
        self.assertIn("Query 2", doc)
        self.assertIn("Grand total", doc)
        # nothing was changed by the conversion
        self.assertEqual(psql(f"select count(*) from {TABLE} where amount = 0").strip(), "0")
        app.wait_frame()
        app.screenshot("reports-3-converted.png")

    def test_3_reopen_fold_and_refuse_writes(self):
        # a file as an earlier version wrote it: no datasets, no parameters, the old footer
        saved = os.path.join(self.out, "sales.tazloreport")
        with open(saved, "w", encoding="utf-8") as f:
            json.dump({"sql": f"select region, customer, amount from {TABLE} where amount >= 2 order by customer",
                       "groups": ["region"], "header": {"title": "Sales from 2"},
                       "columns": [{"field": f, "label": "", "total": "sum" if f == "amount" else ""} for f in ("region", "customer", "amount")],
                       "footer": {"text": "Generated by Tazlo IDE on {datetime}"}}, f)
        app = self.start()
        app.main_menu("File", "file.open", "Report…")
        answer_save_dialog(saved, "Open report")
        app.visible(VIEW)
        wait_until(lambda: app.execute("return [...document.querySelectorAll('[data-window-tab]')].some(t => t.textContent.includes('sales'))"),
                   10, what="the window titled by the file")
        app.pointer_click(app.button(VIEW + " .report-toolbar", "Run"))
        wait_until(lambda: "5 rows" in app.report_status(), 60, what="the reopened report's run")
        self.assertIn("Sales from 2", app.preview_html())
        # fold the first group inside the sandboxed preview
        frame = app.click_in_preview("th[data-opens]")
        hidden = wait_until(lambda: app.in_preview(frame,
            "const rows = [...document.querySelectorAll('tr[data-in]')].filter(r => r.style.display === 'none');"
            "return rows.length ? rows.map(r => r.textContent) : null"), 10, what="folded rows")
        self.assertEqual(len(hidden), 3)  # Ann, Bob and the subtotal of east
        self.assertEqual(app.in_preview(frame, "return document.querySelector('th[data-opens] .fold').textContent"), "+")
        app.wait_frame()
        app.screenshot("reports-4-reopened-folded.png")
        # a report never changes data: a writing CTE is refused by the core, a DELETE before sending
        for sql, expect in ((f"with d as (delete from {TABLE} returning *) select * from d", "does more than read"),
                            (f"delete from {TABLE} returning *", "The report's query must be a SELECT (or WITH) statement.")):
            app.enter(VIEW, "Report query", sql)
            app.keys(["F5"])
            status = wait_until(lambda: (lambda t: t if t and not t.startswith("5 rows") else None)(app.report_status()), 30, what="the refusal")
            self.assertIn(expect, status)
        self.assertEqual(psql(f"select count(*) from {TABLE}"), "6")
        # the failed run left no rows behind: nothing of it can be exported as this run's
        self.assertNotIn("Ann", app.preview_html())
        self.assertEqual(app.execute(
            "return [...document.querySelectorAll('button')].filter(b => b.offsetParent !== null && /^Export to (Excel|HTML)$/.test(b.textContent))"
            ".map(b => b.disabled);"), [True, True])
        app.wait_frame()
        app.screenshot("reports-5-write-refused.png")

    def test_4_multi_value_parameter(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query", f"select customer, amount from {TABLE} where customer in (:WHO) order by customer")
        app.press(VIEW, "Define :WHO")
        app.pointer_click(app.field(VIEW, "Multiple choice of :WHO"))
        field = app.visible(VIEW + " .report-params input")
        self.assertEqual(app.execute("return arguments[0].title", {ELEMENT: field}), "Several values separated by commas")
        for typed, rows, shown in (("Ann, O'Hara, Cy", 2, ("Ann", "Cy")), ("Bob", 1, ("Bob",)), ("", 0, ())):
            app.pointer_click(field)
            app.keys(["Control", "a"], ["Delete"])
            if typed:
                app.type(field, typed)
            app.keys(["F5"])
            wait_until(lambda: app.report_status().startswith(f"{rows} rows"), 30, what=f"{rows} rows for {typed!r}")
            doc = app.preview_html()
            for name in shown:
                self.assertIn(f">{name}<", doc)
            if typed.startswith("Ann"):
                self.assertIn("Who: Ann, O'Hara, Cy", doc)
                app.wait_frame()
                app.screenshot("reports-6-multi-value-parameter.png")

    def test_5_stop_and_datasets(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query", f"select region, amount from {TABLE} order by amount")
        app.press(VIEW, "Add a dataset")
        app.enter(VIEW, "Dataset name", "Slow")
        app.enter(VIEW, "Heading in the report", "Slow <b>part</b>")
        app.enter(VIEW, "Report query", "select pg_sleep(30) as slept")
        app.keys(["F5"])
        app.button(VIEW + " .report-toolbar", "Stop")
        wait_until(lambda: psql("select count(*) from pg_stat_activity where state = 'active' and pid <> pg_backend_pid()"
                                " and query like '%pg_sleep(30) as slept%'") == "1", 20,
                   what="the query running on the server")
        started = time.time()
        app.press(VIEW + " .report-toolbar", "Stop")
        wait_until(lambda: app.report_status() == "Stopped: the report was not run to the end.", 20, what="the stop")
        self.assertLess(time.time() - started, 15)
        self.assertEqual(psql("select count(*) from pg_stat_activity where query like 'select pg_sleep(30)%'"), "0")
        app.wait_frame()
        app.screenshot("reports-8-stopped.png")

    def test_6_reports_panel(self):
        with open(os.path.join(self.out, "panel list.tazloreport"), "w", encoding="utf-8") as f:
            json.dump({"sql": f"select customer from {TABLE} order by customer", "header": {"title": "From the panel"}}, f)
        app = self.start()
        app.keys(["Alt", "4"])
        roots = wait_until(lambda: app.execute("return [...document.querySelectorAll('[data-panel-body=reports] [role=treeitem]')]"
                                               ".filter(e => e.offsetParent !== null).map(e => e.textContent.trim())"), 15,
                           what="the Reports panel's tree")
        self.assertTrue(roots[0].endswith("Reports"), roots)  # one root: the dashboards folder is the same
        self.assertFalse(any(r.endswith("Dashboards") for r in roots), roots)
        if not any("panel list" in r for r in roots):
            app.pointer_click(app.visible("[data-panel-body=reports] [role=treeitem]"))
            app.keys(["ArrowRight"])
        item = wait_until(lambda: next((e for e in app.find_all("[data-panel-body=reports] [role=treeitem]")
                                        if "panel list" in app.text(e)), None), 15, what="the saved report in the panel")
        app.wait_frame()
        app.screenshot("reports-9-panel.png")
        app.pointer_click(item)
        app.keys(["Enter"])
        app.visible(VIEW)
        app.pointer_click(app.button(VIEW + " .report-toolbar", "Run"))
        wait_until(lambda: "6 rows" in app.report_status(), 60, what="the run of the report opened from the panel")
        self.assertIn("From the panel", app.preview_html())

        # a new report saved with the offered name lands in the panel's folder and shows there at once
        app.pointer_click(app.button("[data-panel-body=reports] .report-panel-toolbar", "New report"))
        app.enter(VIEW, "Title", "Offered folder")
        app.press(VIEW, "Save report")
        answer_save_dialog(None, "Save report")
        offered = os.path.join(self.out, "Offered folder.tazloreport")
        wait_until(lambda: os.path.exists(offered), 20, what="the report saved in the offered folder")
        wait_until(lambda: any("Offered folder" in app.text(e) for e in app.find_all("[data-panel-body=reports] [role=treeitem]")),
                   15, what="the saved report in the panel")
        app.wait_frame()
        app.screenshot("reports-9-panel-saved.png")

    def read_workbook(self, xlsx):
        """The workbook as LibreOffice reads it (CSV of the first sheet) and its first sheet's XML."""
        subprocess.run(["unzip", "-t", xlsx], check=True, capture_output=True)
        subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{self.root}/lo", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                        "--outdir", self.out, xlsx], check=True, capture_output=True, timeout=180)
        with open(os.path.splitext(xlsx)[0] + ".csv", encoding="utf-8") as f:
            csv = f.read()
        sheet = subprocess.run(["unzip", "-p", xlsx, "xl/worksheets/sheet1.xml"], check=True, capture_output=True, text=True).stdout
        return csv, sheet

    def test_7_merged_repeated_values(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query", f"select region, customer, amount from {TABLE} where region is not null order by region, customer")
        app.keys(["F5"])
        wait_until(lambda: "5 rows" in app.report_status(), 60, what="the run")
        app.check(VIEW, "Merge repeated values")
        wait_until(lambda: 'rowspan="3"' in app.preview_html(), 15, what="the merged regions")
        doc = app.preview_html()
        # east's three rows share one cell; each region's run gets its subtotal
        self.assertRegex(doc, r'<td class="detail" rowspan="3" data-opens="g\d+"[^>]*><span class="fold">−</span> east</td>')
        for text in ("> Total east<", ">16.5<", "> Total west<", ">22<", ">38.5<"):
            self.assertIn(text, doc)
        app.wait_frame()
        app.screenshot("reports-10-merged-values.png")
        # folding east leaves its subtotal, whose label opens it again
        frame = app.click_in_preview("td[data-opens]")
        shown = wait_until(lambda: (lambda rows: rows if len(rows) == 5 else None)(app.in_preview(frame,
            "return [...document.querySelectorAll('tbody tr')].filter(r => r.style.display !== 'none').map(r => r.textContent)")),
            10, what="the folded run")
        self.assertTrue(shown[0].endswith("Total east16.5"), shown)
        app.wait_frame()
        app.screenshot("reports-11-merged-run-folded.png")
        app.click_in_preview("th.subtotalLabel[data-opens]")
        wait_until(lambda: len(app.in_preview(frame, "return [...document.querySelectorAll('tbody tr')].filter(r => r.style.display !== 'none')")) == 8,
                   10, what="the run opened again")

        xlsx = os.path.join(self.out, "merged.xlsx")
        app.press(VIEW, "Export to Excel")
        answer_save_dialog(xlsx, "Export report to Excel")
        wait_until(lambda: "Report exported to " + xlsx in app.status_bar(), 20, what="the export status")
        csv, sheet = self.read_workbook(xlsx)
        for text in ("Total east", "16.5", "Total west", "Grand total", "38.5", HOSTILE):
            self.assertIn(text, csv)
        # east merged over its three rows, west over its two, in the first column
        spans = sorted(int(b) - int(a) for a, b in re.findall(r'<mergeCell ref="A(\d+):A(\d+)"/>', sheet))
        self.assertEqual(spans, [1, 2], sheet[-800:])
        self.assertIn('outlineLevel="1"', sheet)

    def test_8_matrix(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query", f"select region, customer, case when amount >= 5 then 'big' else 'small' end as size, amount from {TABLE}")
        app.keys(["F5"])
        wait_until(lambda: "6 rows" in app.report_status(), 60, what="the run")
        app.choose(VIEW, "Report type", "Matrix (crosstab)")
        wait_until(lambda: "Add at least one value to aggregate (Layout › Values)." in app.preview_html(), 15, what="the matrix's first problem")
        app.press(VIEW, "Add value")
        wait_until(lambda: "Choose row groups and / or column groups" in app.preview_html(), 15, what="the matrix's second problem")
        app.choose(VIEW, "Add to rows", "region")
        app.choose(VIEW, "Add to columns", "size")
        app.press(VIEW, "Add value")  # amount is taken: a count of the first column
        app.enter(VIEW, "Empty cells show", "-")
        wait_until(lambda: "Count of Region" in app.preview_html(), 15, what="the matrix")
        doc = app.preview_html()
        self.assertIn('<th class="colHeader" colspan="2">big</th>', doc)
        self.assertIn('<th class="totalLabel" colspan="2">Total</th>', doc)
        for text in (">Sum of Amount<", ">15.5<", ">41.5<", ">(blank)<", ">-<"):
            self.assertIn(text, doc)
        app.wait_frame()
        app.screenshot("reports-12-matrix.png")

        saved = os.path.join(self.out, "matrix.tazloreport")
        d = app.save_report(saved)
        self.assertEqual((d["layout"], d["rowGroups"], d["columnGroups"], d["emptyCell"]), ("matrix", ["region"], ["size"], "-"))
        self.assertEqual([(v["aggregate"], v["field"]) for v in d["values"]], [("sum", "amount"), ("count", "region")])

        xlsx = os.path.join(self.out, "matrix.xlsx")
        app.press(VIEW, "Export to Excel")
        answer_save_dialog(xlsx, "Export report to Excel")
        wait_until(lambda: "Report exported to " + xlsx in app.status_bar(), 20, what="the export status")
        csv, sheet = self.read_workbook(xlsx)
        lines = csv.splitlines()
        self.assertTrue(any(line.startswith("east,15.5,2,1,1,16.5,3") for line in lines), lines)
        self.assertTrue(any(line.startswith("Total,35.5,3,6,2,41.5,5") for line in lines), lines)
        self.assertIn("Sum of Amount", csv)
        self.assertRegex(sheet, r'<mergeCell ref="B\d+:C\d+"/>')

        # a second row group: the regions' runs fold, each to its subtotal
        app.choose(VIEW, "Add to rows", "customer")
        wait_until(lambda: "> Total east<" in app.preview_html(), 15, what="the region subtotals")
        frame = app.click_in_preview("th.rowHeader[data-opens]")
        hidden = wait_until(lambda: app.in_preview(frame,
            "const rows = [...document.querySelectorAll('tr[data-in]')].filter(r => r.style.display === 'none');"
            "return rows.length ? rows.map(r => r.textContent) : null"), 10, what="the folded region")
        self.assertEqual(len(hidden), 3)  # Ann, Bob and Eve
        self.assertEqual(app.in_preview(frame, "return document.querySelector('th.subtotalLabel[data-opens] .fold').textContent"), "+")
        app.wait_frame()
        app.screenshot("reports-13-matrix-folded.png")

    def test_9a_choices_from_a_list_query(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query", f"select customer, amount from {TABLE} where region in (:REGION)"
                                        f" and (:CUSTOMER is null or customer = :CUSTOMER) order by customer")
        app.press(VIEW, "Define :REGION")
        app.choose(VIEW, "Choices of :REGION", "Query")
        app.enter(VIEW, "Query of the choices of :REGION",
                  f"select distinct region, upper(region) from {TABLE} where region is not null order by 2;")
        app.pointer_click(app.field(VIEW, "Multiple choice of :REGION"))
        chooser = app.field(VIEW, "Choose Region")
        label = lambda: app.execute("return arguments[0].textContent", {ELEMENT: app.field(VIEW, "Choose Region")})
        wait_until(lambda: label() == "All (none chosen)", 10, what="the chooser of several values")
        app.pointer_click(chooser)
        options = wait_until(lambda: (lambda o: o if len(o) == 2 else None)(
            [app.text(e).strip() for e in app.find_all(VIEW + " .report-choices [role=option]")]), 30, what="the choices read from the query")
        self.assertEqual(options, ["EAST", "WEST"])
        self.assertIn("0 chosen · 2 of 2", app.text(app.visible(VIEW + " .report-choices")))
        # the search narrows the list; Enter chooses the one shown
        app.type(app.field(VIEW, "Search the choices"), "ea")
        wait_until(lambda: len(app.find_all(VIEW + " .report-choices [role=option]")) == 1, 10, what="the filtered list")
        app.keys(["Enter"])
        wait_until(lambda: label() == "EAST", 10, what="the chosen label on the button")
        app.wait_frame()
        app.screenshot("reports-14-list-choices.png")
        app.keys(["Escape"])
        app.press(VIEW + " .report-params", "Run")
        wait_until(lambda: app.report_status().startswith("3 rows"), 60, what="the run with the chosen region")
        doc = app.preview_html()
        for name in ("Ann", "Bob", "Eve"):
            self.assertIn(f">{name}<", doc)
        self.assertNotIn(">Cy<", doc)
        self.assertIn("Region: EAST", doc)  # shown by its label
        # a customer list from the table, filtered by the chosen region
        app.press(VIEW, "Define :CUSTOMER")
        app.choose(VIEW, "Choices of :CUSTOMER", "Table")
        app.enter(VIEW, "Table of :CUSTOMER", TABLE)
        app.enter(VIEW, "Value column of :CUSTOMER", "customer")
        app.choose(VIEW, "Filtered by (:CUSTOMER)", "REGION")
        app.enter(VIEW, "Filtered column of :CUSTOMER", "region")
        app.pointer_click(app.field(VIEW, "Choose Customer"))
        options = wait_until(lambda: (lambda o: o if len(o) == 4 else None)(
            [app.text(e).strip() for e in app.find_all(VIEW + " .report-choices [role=option]")]), 30, what="the customers of the east")
        self.assertEqual(options, ["(none)", "Ann", "Bob", "Eve"])
        bob = next(e for e in app.find_all(VIEW + " .report-choices [role=option]") if app.text(e).strip() == "Bob")
        app.pointer_click(bob)
        customer = lambda: app.execute("return arguments[0].textContent", {ELEMENT: app.field(VIEW, "Choose Customer")})
        wait_until(lambda: customer() == "Bob", 10, what="Bob chosen")
        app.press(VIEW + " .report-params", "Run")
        wait_until(lambda: app.report_status().startswith("1 rows"), 60, what="the run for Bob")
        # another region clears the customer chosen in the old one
        app.pointer_click(app.field(VIEW, "Choose Region"))
        app.press(VIEW + " .report-choices", "Clear")
        wait_until(lambda: customer() == "(none)", 10, what="the customer cleared with the region")

    def test_9b_procedure_source(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)

        def procedure_source(args):
            radios = app.find_all(VIEW + " .report-source-kind input[type=radio]")
            shown = [r for r in radios if app.execute("return arguments[0].offsetParent !== null", {ELEMENT: r})]
            app.pointer_click(shown[1])
            app.enter(VIEW, "Procedure or function", PAIR)
            app.keys(["Tab"])
            routine = wait_until(lambda: (lambda t: t if t else None)(app.execute(
                "const e = [...document.querySelectorAll('[data-testid=report-routine]')].find(x => x.offsetParent !== null);"
                "return e ? e.textContent : ''")), 30, what="the routine read")
            self.assertIn("tazlo_e2e_report_pair procedure (INOUT a refcursor, INOUT b refcursor, IN min_amount numeric)", routine)
            for name, value in args.items():
                app.enter(VIEW, f"Argument {name}", value)

        procedure_source({"min_amount": "2"})
        self.assertEqual(app.execute("return arguments[0].placeholder", {ELEMENT: app.field(VIEW, "Argument min_amount")}), "its default")
        before = calls_logged()
        app.keys(["F5"])
        wait_until(lambda: app.report_status().startswith("5 rows"), 60, what="the procedure's first cursor")
        self.assertEqual(calls_logged(), before + 1)
        self.assertIn(">Ann<", app.preview_html())
        self.assertNotIn(">Eve<", app.preview_html())  # 1 is below the minimum
        # a dataset showing the other cursor of the same call
        app.press(VIEW, "Add a dataset")
        procedure_source({"min_amount": "2"})
        app.choose(VIEW, "Cursor shown", "b (INOUT)")
        app.keys(["F5"])
        wait_until(lambda: app.report_status().startswith("Dataset 2: 3 rows"), 60, what="the second cursor")
        self.assertEqual(calls_logged(), before + 2)  # one call more for both cursors (server log)
        doc = app.preview_html()
        self.assertIn(">west<", doc)
        self.assertIn(">Ann<", doc)
        app.wait_frame()
        app.screenshot("reports-15-procedure-source.png")
        # a routine that writes is stopped by the read-only transaction, and nothing stays
        app.enter(VIEW, "Procedure or function", WRITER)
        app.keys(["Tab"])
        wait_until(lambda: "tazlo_e2e_report_writer procedure" in app.text(app.visible(VIEW + " [data-testid=report-routine]")), 30,
                   what="the writing routine read")
        app.keys(["F5"])
        status = wait_until(lambda: (lambda t: t if "read-only" in t else None)(app.report_status()), 60, what="the refusal")
        self.assertIn("cannot execute INSERT in a read-only transaction", status)
        self.assertEqual(psql(f"select count(*) from {TABLE} where customer = 'Zed'"), "0")

    def test_9c_folder_in_the_panel(self):
        app = self.start()
        app.keys(["Alt", "4"])
        root = wait_until(lambda: next((e for e in app.find_all("[data-panel-body=reports] [role=treeitem]")
                                        if app.text(e).strip().endswith("Reports")), None), 15, what="the Reports root")
        app.pointer_click(root)
        app.press("[data-panel-body=reports] .tazlo-panel-toolbar", "New folder")
        name = app.visible("input[placeholder='Folder name']")
        app.type(name, "Quarterly")
        app.keys(["Enter"])
        folder = os.path.join(self.out, "Quarterly")
        wait_until(lambda: os.path.isdir(folder), 15, what="the new folder on disk")
        with open(os.path.join(folder, "q1.tazloreport"), "w", encoding="utf-8") as f:
            json.dump({"sql": f"select count(*) as n from {TABLE}", "header": {"title": "First quarter"}}, f)
        app.press("[data-panel-body=reports] .tazlo-panel-toolbar", "Refresh")
        row = wait_until(lambda: next((e for e in app.find_all("[data-panel-body=reports] [role=treeitem]")
                                       if app.text(e).strip().endswith("Quarterly")), None), 15, what="the folder in the tree")
        app.pointer_click(row)
        if app.execute("return arguments[0].getAttribute('aria-expanded')", {ELEMENT: row}) != "true":
            app.keys(["ArrowRight"])
        item = wait_until(lambda: next((e for e in app.find_all("[data-panel-body=reports] [role=treeitem]")
                                        if app.text(e).strip().endswith("q1.tazloreport")), None), 15, what="the report in the folder")
        # a rename keeps the extension
        app.pointer_click(item)
        app.keys(["F2"])
        app.fill(app.visible("input[placeholder='New name']"), "q1 final")
        app.keys(["Enter"])
        renamed = os.path.join(folder, "q1 final.tazloreport")
        wait_until(lambda: os.path.exists(renamed), 15, what="the renamed report")
        item = wait_until(lambda: next((e for e in app.find_all("[data-panel-body=reports] [role=treeitem]")
                                        if app.text(e).strip().endswith("q1 final.tazloreport")), None), 15, what="the renamed row")
        app.wait_frame()
        app.screenshot("reports-16-panel-folder.png")
        app.pointer_click(item)
        app.keys(["Enter"])
        app.visible(VIEW)
        app.pointer_click(app.button(VIEW + " .report-toolbar", "Run"))
        wait_until(lambda: app.report_status().startswith("1 rows"), 60, what="the run of the renamed report")
        self.assertIn("First quarter", app.preview_html())

    def test_9d_set_returning_and_cursor_functions(self):
        # a set-returning function with a report parameter as its argument, and a function returning a cursor
        with open(os.path.join(self.out, "functions.tazloreport"), "w", encoding="utf-8") as f:
            json.dump({"sql": "", "source": "procedure", "procedure": {"name": ROWS, "args": {"min_amount": ":MIN_AMOUNT"}},
                       "params": {"MIN_AMOUNT": "5"}, "header": {"title": "Functions"},
                       "datasets": [{"id": "ds2", "name": "Top", "title": "Top amount", "sql": "", "source": "procedure",
                                     "procedure": {"name": f"public.{CURSOR}"}}]}, f)
        app = self.start()
        app.main_menu("File", "file.open", "Report…")
        answer_save_dialog(os.path.join(self.out, "functions.tazloreport"), "Open report")
        app.visible(VIEW)
        routine = wait_until(lambda: (lambda t: t if t else None)(app.execute(
            "const e = [...document.querySelectorAll('[data-testid=report-routine]')].find(x => x.offsetParent !== null);"
            "return e ? e.textContent : ''")), 30, what="the saved routine read")
        self.assertEqual(routine, f"{ROWS} function (min_amount numeric, who text)")
        self.assertEqual(app.execute("return arguments[0].placeholder", {ELEMENT: app.field(VIEW, "Argument who")}), "its default")
        app.pointer_click(app.button(VIEW + " .report-toolbar", "Run"))
        wait_until(lambda: app.report_status().startswith("Main: 3 rows"), 60, what="the set-returning function's rows")
        doc = app.preview_html()
        for name in ("Ann", "Bob", "Cy"):
            self.assertIn(f">{name}<", doc)
        self.assertIn("Top amount", doc)
        self.assertIn(">20<", doc)  # the cursor's one row, its odd name quoted
        # the typed-in parameter reaches the function as a bind
        field = app.field(VIEW, "Value of Min amount")
        app.fill(field, "15")
        app.keys(["F5"])
        wait_until(lambda: app.report_status().startswith("Main: 1 rows"), 60, what="the rows from 15 up")
        app.wait_frame()
        app.screenshot("reports-17-function-sources.png")
        # the designer's edge widens it, for this window and the next ones; a double-click gives its usual width
        edge = app.field(VIEW, "Resize the designer")
        self.assertEqual(app.designer_width(), 400)
        app.drag_by(edge, 120)
        wait_until(lambda: app.designer_width() == 520, 10, what="the wider designer")
        self.assertEqual(app.execute("return localStorage.getItem('tazlo.report.designerWidth')"), "520")
        app.main_menu("File", "file.new", "Report")
        wait_until(lambda: app.designer_width() == 520, 10, what="the new window's designer as wide")
        app.double_click(app.field(VIEW, "Resize the designer"))
        wait_until(lambda: app.designer_width() == 400, 10, what="the usual width")
        self.assertEqual(app.execute("return localStorage.getItem('tazlo.report.designerWidth')"), "400")

    def test_9e_totals_keep_the_decimals_of_their_rows(self):
        app = self.start()
        app.main_menu("File", "file.new", "Report")
        app.visible(VIEW)
        app.enter(VIEW, "Report query", f"select region, amount::numeric(10, 2) as amount from {TABLE} order by amount;")
        app.keys(["F5"])
        wait_until(lambda: "6 rows" in app.report_status(), 60, what="the run's status")
        app.choose(VIEW, "Add a group", "region")
        wait_until(lambda: "Total east" in app.preview_html(), 15, what="the grouped preview")
        doc = app.preview_html()
        for text in (">20.00<", ">16.50<", ">41.50<"):  # a row, east's subtotal, the grand total
            self.assertIn(text, doc)
        app.screenshot("reports-totals-decimals.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
