"""End-to-end: a new user writes and tests metrics in the Metric Library,
designs a dashboard with a card, a comparison card and a Top N table from
the File menu, previews it against the fixture cluster, saves it, opens it
again (it runs on open), exports it to Excel (read back by LibreOffice) and
to the HTML document printed as PDF (headless Chromium, pages rendered by
pdftoppm); a foreign file's metric is added and nothing runs until Refresh."""
import datetime
import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from fixture import env, psql, save_profile
from grid_test import Ide, server_log
from exports_test import answer_save_dialog
from webdriver import ELEMENT, WebDriverError, hold, wait_until

TABLE = "tazlo_e2e_dash_sales"
PROFILE_ID = "e2e-dashboard"
# a name longer than any part is wide, without a space to wrap at
LONG = "N" * 4800
VIEW = "[data-testid=dashboard-window]"
LIB = ".dash-library"


class Dash(Ide):
    def visible(self, css):
        """The first shown element of the selector (hidden windows stay in the page)."""
        return wait_until(lambda: next((e for e in self.find_all(css)
                                        if self.execute("return arguments[0].offsetParent !== null", {ELEMENT: e})), None),
                          20, what=css)

    def button(self, within, label, exact=True):
        def find():
            for b in self.find_all(within + " button"):
                t = self.text(b).strip()
                if (t == label if exact else t.startswith(label)) and self.execute("return arguments[0].offsetParent !== null && !arguments[0].disabled",
                                                                                    {ELEMENT: b}):
                    return b
            return None
        return wait_until(find, 20, what=f"the button {label}")

    def press(self, within, label, exact=True):
        self.pointer_click(self.button(within, label, exact))

    def field(self, within, label):
        return self.visible(f"{within} [aria-label='{label}']")

    def enter(self, within, label, text):
        el = self.field(within, label)
        self.pointer_click(el)
        self.keys(["Control", "a"])
        try:
            self.type(el, text)
        except WebDriverError as e:
            raise WebDriverError(f"typing into {label}: {e}; {self.field_state(el)}") from None

    def choose(self, within, label, option_text):
        sel = self.field(within, label)
        self.pointer_click(sel)
        opt = wait_until(lambda: next((o for o in self._options(sel) if self.text(o).strip() == option_text), None), 10,
                         what=f"the option {option_text}")
        self.click(opt)
        self.keys(["Escape"])

    def _options(self, sel):
        return [o[ELEMENT] for o in
                self.cmd("POST", f"/element/{sel}/elements", {"using": "css selector", "value": "option"})]

    def main_menu(self, tab, entry, item):
        """The main window's menu bar, a ribbon entry and one of its items, by pointer."""
        for m in self.find_all(".tazlo-menubar-item"):
            if self.text(m).strip() == tab:
                self.pointer_click(m)
                break
        self.pointer_click(self.wait_for(f"[data-entry='{entry}'] button"))

        def find():
            for e in self.find_all("[role=menuitem], .tazlo-ribbon-menu button, .tazlo-context-menu [role=menuitem]"):
                if self.text(e).strip().startswith(item):
                    return e
            return None
        self.pointer_click(wait_until(find, 10, what=f"the entry {item}"))

    def window_tab(self, title):
        def find():
            for t in self.find_all("[data-window-tab]"):
                if self.execute("return arguments[0].textContent", {ELEMENT: t}).strip().startswith(title):
                    return t
            return None
        self.pointer_click(wait_until(find, 10, what=f"the window tab {title}"))

    def status_bar(self):
        return self.execute("return [...document.querySelectorAll(\"[data-testid='status-text']\")].map(e => e.textContent).join(' | ')")

    def part_text(self, label):
        return wait_until(lambda: self.execute(
            "const s = [...document.querySelectorAll(arguments[0] + ' .dash-part')].find(e => e.offsetParent !== null && e.dataset.part === arguments[1]);"
            "return s && !s.querySelector('[aria-busy]') && !s.textContent.includes('Not run') ? s.textContent : null", VIEW, label), 60,
            what=f"the part {label}")


def add_metric(app, name, kind, sql, expect):
    app.press(LIB, "New")
    # a new metric shows no test result of the one before
    wait_until(lambda: not app.exists(LIB + " .dash-test"), 5, what="the previous test result to go")
    app.enter(LIB, "Name", name)
    if kind:
        app.choose(LIB, "Kind", kind)
    app.enter(LIB, "Query", sql)
    app.press(LIB, "Test", exact=False)
    app.wait_text(LIB + " .dash-test", lambda t: expect in t, 30)
    app.press(LIB, "Save metric")
    app.wait_text(LIB + " main .dash-footer", lambda t: f"Saved {name}." in t)


def add_part(app, label, type_label, metric, topn=False):
    app.press(VIEW, "Add Part")
    dlg = ".dash-dialog"
    app.enter(dlg, "Part Label", label)
    app.choose(dlg, "Part Type", type_label)
    app.choose(dlg, "Metric", metric)
    if topn:
        app.choose(dlg, "Ranked by (dimension)", "region")
        app.choose(dlg, "Measure", "amount")
        app.enter(dlg, "Number of records (N)", "3")
    app.press(dlg, "OK")
    wait_until(lambda: not app.find_all(dlg), 10, what="the part editor to close")


@unittest.skipUnless(shutil.which("xdotool") and shutil.which("soffice"), "xdotool or LibreOffice is missing")
class DashboardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        today = datetime.date.today()
        first = today.replace(day=1)
        prev = (first - datetime.timedelta(days=1)).replace(day=2)
        psql(f"drop table if exists {TABLE}; create table {TABLE} (region text, amount numeric, sold_on date);"
             f" insert into {TABLE} values ('north', 100, '{first}'), ('south', 40, '{first}'), ('{LONG}', 40, '{first}'),"
             f" ('west', 40, '{first}'), ('north', 20, '{first}'), ('south', 5, '{prev}'), ('north', 95, '{prev}')")
        psql("alter system set log_statement = 'all'")
        psql("select pg_reload_conf()")
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-dash-")
        cls.out = os.path.join(cls.root, "out")
        os.makedirs(cls.out)
        # the desktop's opener only notes what it was asked to open
        cls.bin = os.path.join(cls.root, "bin")
        os.makedirs(cls.bin)
        opener = os.path.join(cls.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\necho \"$1\" >> {cls.root}/opened\n")
        os.chmod(opener, stat.S_IRWXU)
        save_profile(Dash, cls.root, PROFILE_ID, "E2E Dashboard")

    @classmethod
    def tearDownClass(cls):
        psql(f"drop table if exists {TABLE}")
        psql("alter system reset log_statement")
        psql("select pg_reload_conf()")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def start(self):
        app = Dash(folder=self.root, env={"PATH": self.bin + ":" + os.environ["PATH"]})
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        return app

    def test_1_design_save_reopen_export(self):
        app = self.start()
        app.main_menu("File", "file.new", "Static Reporting Dashboard")
        app.visible(VIEW)
        app.press(VIEW, "Metric Library")
        app.visible(LIB)
        where = f"from {TABLE} where sold_on >= :p_start and sold_on < :p_end + 1"
        add_metric(app, "Sales total", None, f"select sum(amount) as total {where}", "1 row in")
        app.wait_frame()
        app.screenshot("dashboard-1-metric-tested.png")
        add_metric(app, "Sales by region", "Ranking: rows with a name and a value, ranked by Top N tables",
                   f"select region, amount {where}", "5 rows in")
        app.window_tab("Dashboard 1")
        app.enter(VIEW, "Dashboard Name", "E2E Sales")
        app.choose(VIEW, "Comparison Period", "Previous period")
        add_part(app, "Total", "Card", "Sales total")
        add_part(app, "Against last month", "Card with Comparison", "Sales total")
        add_part(app, "Top regions", "Top N Table", "Sales by region", topn=True)
        app.wait_frame()
        app.screenshot("dashboard-2-design.png")
        app.press(VIEW, "Preview")
        self.assertIn("240", app.part_text("Total"))
        compared = app.part_text("Against last month")
        self.assertIn("+140%", compared)
        self.assertIn("was 100", compared)
        top = app.part_text("Top regions")
        for piece in ("1north120", f"2{LONG[:20]}", "2south40", "2west40"):
            self.assertIn(piece, top.replace(" ", ""))
        # the 4,800-character name is cut in its cell: every value stays inside the part, in view
        cells = app.execute(
            "const s = [...document.querySelectorAll(arguments[0] + ' .dash-part')].find(e => e.offsetParent !== null && e.dataset.part === 'Top regions');"
            "const p = s.getBoundingClientRect();"
            "return [...s.querySelectorAll('.dash-top tbody tr')].map(r => { const c = r.lastElementChild.getBoundingClientRect();"
            " return [r.lastElementChild.textContent.trim(), c.left >= p.left - 1 && c.right <= p.right + 1 && c.width > 30]; });", VIEW)
        self.assertEqual(len(cells), 4, cells)
        self.assertIn(["40", True], cells)
        self.assertTrue(all(seen for _, seen in cells), cells)
        app.wait_frame()
        app.screenshot("dashboard-3-preview.png")

        path = os.path.join(self.out, "E2E Sales.tazlodashboard")
        app.press(VIEW, "Save")
        answer_save_dialog(path, "Save dashboard")
        wait_until(lambda: os.path.exists(path), 20, what="the saved file")
        wait_until(lambda: f"Dashboard saved to {path}" in app.status_bar(), 20, what="the save status")
        with open(path) as f:
            saved = json.load(f)
        self.assertEqual([m["name"] for m in saved["metrics"]], ["Sales total", "Sales by region"])
        self.assertEqual(len(saved["tabs"][0]["parts"]), 3)

        # closed, then opened again from the menu: it runs at once
        for m in app.find_all(".tazlo-menubar-item"):
            if app.text(m).strip() == "File":
                app.pointer_click(m)
        app.pointer_click(app.wait_for("[data-entry='file.close'] > button"))
        wait_until(lambda: not app.find_all(VIEW), 10, what="the dashboard window to close")
        app.main_menu("File", "file.open", "Dashboard…")
        answer_save_dialog(path, "Open dashboard")
        self.assertIn("240", app.part_text("Total"))
        app.wait_frame()
        app.screenshot("dashboard-4-reopened.png")

        # Excel, read back by LibreOffice
        xlsx = os.path.join(self.out, "E2E Sales.xlsx")
        app.press(VIEW, "Export to Excel or PDF")
        app.press(VIEW + " .dash-menu-list", "Excel workbook…")
        answer_save_dialog(xlsx, "Export dashboard to Excel")
        wait_until(lambda: f"Dashboard exported to {xlsx}" in app.status_bar(), 30, what="the export")
        csv = os.path.join(self.out, "csv")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{self.root}/lo", "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                        "--outdir", csv, xlsx], check=True, capture_output=True, timeout=180, env=dict(os.environ, HOME=self.root))
        sheets = sorted(os.listdir(csv))
        self.assertEqual(len(sheets), 1, sheets)
        with open(os.path.join(csv, sheets[0])) as f:
            sheet = f.read()
        self.assertIn("Value,240", sheet)
        self.assertIn("240,100,140,140", sheet)
        self.assertIn("1,north,120", sheet)
        self.assertIn("2,west,40", sheet)
        wait_until(lambda: os.path.exists(os.path.join(self.root, "opened")), 10, what="the workbook opened")

        # PDF: the document handed to the print frame, printed by headless Chromium
        app.execute("window.__printed = null; document.addEventListener('load', (e) => {"
                    " const f = e.target; if (f.tagName !== 'IFRAME') return;"
                    " window.__printed = f.contentDocument.documentElement.outerHTML; f.contentWindow.print = () => {}; }, true);")
        app.press(VIEW, "Export to Excel or PDF")
        app.press(VIEW + " .dash-menu-list", "PDF…")
        html = wait_until(lambda: app.execute("return window.__printed"), 20, what="the printed document")
        self.assertIn("Against last month", html)
        self.assertIn("#dbe9f6", html)
        chromium = shutil.which("chromium")
        if chromium:
            doc = os.path.join(self.out, "dashboard.html")
            with open(doc, "w") as f:
                f.write("<!DOCTYPE html>" + html)
            pdf = os.path.join(self.out, "dashboard.pdf")
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", f"--print-to-pdf={pdf}", "file://" + doc],
                           check=True, capture_output=True, timeout=120)
            subprocess.run(["pdftoppm", "-png", "-r", "60", pdf, os.path.join(self.out, "page")], check=True, timeout=60)
            pages = sorted(p for p in os.listdir(self.out) if p.startswith("page"))
            self.assertEqual(len(pages), 1, pages)
            os.makedirs(os.path.join(os.path.dirname(__file__), "..", "..", "test-output"), exist_ok=True)
            shutil.copy(os.path.join(self.out, pages[0]), os.path.join(os.path.dirname(__file__), "..", "..", "test-output",
                                                                       "dashboard-5-pdf-page.png"))

    def test_2_foreign_metric_waits_for_refresh(self):
        marker = f"tazlo_foreign_{os.getpid()}_{int(time.time())}"
        path = os.path.join(self.out, "foreign.tazlodashboard")
        metric = {"id": f"metric-{marker}", "name": "Foreign count", "kind": "value", "sql": f"select 7 as {marker}",
                  "params": [], "columns": [{"name": marker, "kind": "number"}]}
        doc = {"version": 1, "id": "dash-x", "name": "Foreign", "reportPeriod": {"type": "year", "year": 2024},
               "tabs": [{"id": "tab-x", "name": "", "columns": 3, "rows": 2, "parts": [
                   {"id": "part-x", "label": "Seven", "type": "card", "orderNo": 1, "metricId": metric["id"], "span": 1}]}],
               "metrics": [metric]}
        with open(path, "w") as f:
            json.dump(doc, f)
        app = self.start()
        app.main_menu("File", "file.open", "Dashboard…")
        answer_save_dialog(path, "Open dashboard")
        text = app.dialog_text()
        self.assertIn("Foreign count", text)
        self.assertIn(f"select 7 as {marker}", text)
        app.wait_frame()
        app.screenshot("dashboard-6-foreign-question.png")
        app.answer("Add to the library")
        app.wait_text(VIEW + " .dash-status", lambda t: "press Refresh" in t, 20)
        hold(2, "the metric not run")
        self.assertNotIn(marker, server_log(), "the foreign metric ran before Refresh")
        app.wait_frame()
        app.screenshot("dashboard-7-foreign-waits.png")
        app.press(VIEW, "Refresh")
        self.assertIn("7", app.part_text("Seven"))
        wait_until(lambda: marker in server_log(), 10, what="the query after Refresh")


if __name__ == "__main__":
    unittest.main(verbosity=2)
