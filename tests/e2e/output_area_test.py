"""End-to-end: Tools › Notifications listens on channels of the fixture
cluster and lists each NOTIFY as it commits; Explain Plan and Explain
Analyze fill the SQL window's Plan tab; two results are compared from the
result tab's menu; the output area shows its tabs and the status line."""
import subprocess
import time
import unittest

from fixture import ProfileCase, env, psql
from webdriver import ELEMENT, App, WebDriverError, wait_until

PROFILE_ID = "e2e-output-area"
ORDERS = "tazlo_e2e_plan_orders"
ITEMS = "tazlo_e2e_plan_items"
LIST = ".tazlo-notifications-list tbody tr"


class Ide(App):
    def menu(self, name):
        for b in self.find_all("nav[aria-label='Main menu'] button"):
            if self.text(b).strip() == name:
                self.pointer_click(b)
                return
        raise AssertionError(f"no menu {name}")

    def ribbon(self, command, caption):
        """A ribbon entry, through "More commands" when it does not fit."""
        visible = self.execute(
            "const b = document.querySelector(`[data-entry='${arguments[0]}'] > button`);"
            "if (!b) return false;"
            "const r = b.getBoundingClientRect(), row = b.closest('.tazlo-ribbon-buttons').getBoundingClientRect();"
            "return getComputedStyle(b).visibility !== 'hidden' && r.right <= row.right + 0.5"
            " && r.bottom <= row.bottom + 0.5;", command)
        if visible:
            self.pointer_click(self.find(f"[data-entry='{command}'] > button"))
            return
        self.pointer_click(self.wait_for(".tazlo-ribbon-more"))
        items = wait_until(lambda: [i for i in self.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                                    if self.text(i).strip().startswith(caption)], 5, what=caption)
        self.pointer_click(items[0])

    def rows(self):
        return self.execute(
            "return [...document.querySelectorAll(arguments[0])].map(r => [...r.cells].map(c => c.textContent));", LIST)

    def status(self):
        return self.text(self.find(".tazlo-notifications-status"))

    def list_scroll(self):
        """The list box (x, y, width, height), its scrollTop and scrollHeight."""
        return self.execute("const l = document.querySelector('.tazlo-notifications-list'), r = l.getBoundingClientRect();"
                            "return [r.x, r.y, r.width, r.height, l.scrollTop, l.scrollHeight];")

    def wheel_over_list(self, clicks):
        """Real wheel turns down over the list's centre (the window sits at the
        display's top left)."""
        x, y, w, h = self.list_scroll()[:4]
        subprocess.run(["xdotool", "mousemove", str(int(x + w / 2)), str(int(y + h / 2)), "click", "--repeat", str(clicks), "5"],
                       check=True)

    def drag_list_thumb_to_end(self):
        """Presses the list's own scroll bar where its thumb is and drags it
        below the list."""
        x, y, w, h, top, height = self.list_scroll()
        bx, by = int(x + w - 6), int(y + 4 + top / height * h)
        self.pointer_drag(bx, by, bx, int(y + h + 40))

    def active_window(self):
        wid = wait_until(lambda: self.execute(
            "const w = [...document.querySelectorAll('.tazlo-sql-window')].find(e => e.offsetParent !== null);"
            "return w ? w.dataset.windowId : null;"), 15, what="a visible SQL window")
        return f".tazlo-sql-window[data-window-id='{wid}']"

    def replace_text(self, text):
        area = self.wait_for(self.active_window() + " .monaco-editor textarea", 20)
        self.pointer_click(self.wait_for(self.active_window() + " .monaco-editor .view-lines"))
        self.keys(["Control", "a"])
        for n, line in enumerate(text.split("\n")):
            if n:
                self.keys(["Enter"])
            self.type(area, line)
        wait_until(lambda: self.execute(
            "const m = window.monaco || null; const w = document.querySelector(arguments[0]);"
            "return [...w.querySelectorAll('.monaco-editor .view-line')].map(l => l.textContent).join('\\n').length;",
            self.active_window()) >= len(text.replace("\n", "")), 10, what="the typed text")

    def right_click(self, element):
        self.pointer_click(element, button=2)

    def menu_item(self, label):
        def find():
            for li in self.find_all(".tazlo-context-menu [role=menuitem]"):
                if self.text(li).startswith(label):
                    return li
            return None
        return wait_until(find, 10, what=f"the menu item {label}")

    def answer(self, label):
        def find():
            for b in self.find_all(".tazlo-overlay:last-of-type button"):
                if self.text(b).strip() == label:
                    return b
            return None
        self.pointer_click(wait_until(find, 15, what=f"the button {label}"))

    def dialog_text(self):
        return wait_until(lambda: (lambda e: self.text(e[0]) if e else None)(self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog")),
                          15, what="a dialog")


def psql_pid_notify(sql):
    """Runs SQL in one psql session and answers its backend pid."""
    return psql(f"select pg_backend_pid(); {sql}").splitlines()[0]


class OutputAreaTest(ProfileCase):
    app_class = Ide
    profile_id = PROFILE_ID
    profile_name = "E2E Output"
    folder_prefix = "tazlo-e2e-output-"

    @classmethod
    def prepare(cls):
        psql(f"drop table if exists {ITEMS}, {ORDERS};"
             f"create table {ORDERS} (id int primary key, customer text not null);"
             f"create table {ITEMS} (order_id int not null references {ORDERS}, line int not null, qty int, primary key (order_id, line));"
             f"insert into {ORDERS} select g, 'c' || (g % 7) from generate_series(1, 2000) g;"
             f"insert into {ITEMS} select o, l, l from generate_series(1, 2000) o, generate_series(1, 3) l;"
             f"analyze {ORDERS}; analyze {ITEMS}")

    @classmethod
    def cleanup(cls):
        psql(f"drop table if exists {ITEMS}, {ORDERS}")

    def test_1_notifications_window(self):
        app = self.launch()
        app.menu("Tools")
        app.ribbon("tools.notifications", "Notifications")
        app.wait_for(".tazlo-notifications")
        self.assertEqual(app.status(), "Type the channels to listen to, then Listen.")
        listen = wait_until(lambda: [b for b in app.find_all(".tazlo-notifications-bar button") if app.text(b) == "Listen"], 5, what="Listen")[0]
        self.assertTrue(app.execute("return arguments[0].disabled", {ELEMENT: listen}), "Listen waits for a channel")
        field = app.find(".tazlo-notifications-bar input[aria-label='Channels']")
        app.pointer_click(field)
        app.type(field, "orders, Stock")
        app.pointer_click(listen)
        wait_until(lambda: app.status() == "Listening on orders, Stock: a NOTIFY shows here when its transaction commits.",
                   15, what="the listening status")
        self.assertEqual(app.execute("return document.querySelector(\".tazlo-notifications-send input[aria-label='Channel']\").value"), "orders")

        # a NOTIFY of another session arrives with its pid and payload; channel names keep their case
        pid = psql_pid_notify("notify orders, 'order 42 placed'")
        wait_until(lambda: any(r[1:] == ["orders", "order 42 placed", pid] for r in app.rows()), 10, what="the first notification")
        psql("notify \"Stock\", 'sku 7 low'; notify stock, 'lower case is another channel'")
        wait_until(lambda: app.rows() and app.rows()[0][1:3] == ["Stock", "sku 7 low"], 10, what="the Stock notification")
        self.assertRegex(app.rows()[0][0], r"\d{1,2}:\d{2}:\d{2}.*\.\d{3}$")
        app.screenshot("output-1-notifications-listening.png")

        # one rolled back never arrives; the one after it does
        psql("begin; notify orders, 'rolled back'; rollback")
        psql("notify orders, 'after the rollback'")
        wait_until(lambda: app.rows()[0][2] == "after the rollback", 10, what="the later notification")
        self.assertNotIn("rolled back", [r[2] for r in app.rows()])

        # Send: pg_notify through a one-off query, committed at once
        payload = app.find(".tazlo-notifications-send-payload")
        app.pointer_click(payload)
        app.type(payload, "it's sent from the window")
        app.keys(["Enter"])
        wait_until(lambda: app.rows()[0][1:3] == ["orders", "it's sent from the window"], 10, what="the sent notification")
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: payload}) == "", 5, what="the payload field cleared")

        # a payload with markup shows as text
        psql("notify orders, '<img src=x onerror=\"window.__tazloOwned = 1\">'")
        wait_until(lambda: app.rows()[0][2] == '<img src=x onerror="window.__tazloOwned = 1">', 10, what="the markup payload")
        self.assertFalse(app.exists(".tazlo-notifications-list img"))
        self.assertIsNone(app.execute("return window.__tazloOwned ?? null"))

        # the filter ignores case
        flt = app.find(".tazlo-notifications-filter")
        app.pointer_click(flt)
        app.type(flt, "STOCK")
        wait_until(lambda: [r[1] for r in app.rows()] == ["Stock"], 5, what="the filtered list")
        app.type(flt, "nothing")
        app.wait_text(".tazlo-notifications-empty", lambda t: t == "None matches the filter.")
        app.fill(flt, "")
        wait_until(lambda: len(app.rows()) == 5, 5, what="all notifications again")

        # a burst committed at once: newest first, across its channels, and the list keeps the newest 2,000
        psql("select count(pg_notify(case when g % 1000 = 0 then 'Stock' else 'orders' end, 'burst ' || g))"
             " from generate_series(1, 5000) g")
        wait_until(lambda: [r[1:3] for r in app.rows()[:2]] == [["Stock", "burst 5000"], ["orders", "burst 4999"]], 15,
                   what="the burst's newest first")
        # the list is the web view's own scrolling box: the wheel moves it, its scroll bar drags to the end
        app.wheel_over_list(3)
        wait_until(lambda: app.list_scroll()[4] > 0, 10, what="the wheel's move")
        app.drag_list_thumb_to_end()
        # (rows measured as they come into view move the end by a few pixels)
        wait_until(lambda: app.list_scroll()[4] > 40000, 10, what="the list near its end, 2,000 rows down")
        wait_until(lambda: app.rows() and app.rows()[-1][1:3] == ["orders", "burst 3001"], 10, what="the oldest one kept")
        app.screenshot("output-1b-notifications-burst.png")
        app.execute("document.querySelector('.tazlo-notifications-list').scrollTop = 0;")

        # the server ends the listener's session: the window says why
        psql("select pg_terminate_backend(pid) from pg_stat_activity "
             "where application_name = 'Tazlo IDE for PostgreSQL' and query ilike 'listen %'")
        wait_until(lambda: app.status().startswith("Stopped: "), 15, what="the stopped status")
        self.assertIn("terminat", app.status().lower())
        wait_until(lambda: any(app.text(b) == "Listen" for b in app.find_all(".tazlo-notifications-bar button")), 5,
                   what="Listen again")
        app.screenshot("output-2-notifications-stopped.png")

        # the palette finds it by its synonyms and activates the one window there is
        app.pointer_click(app.find(".tazlo-titlebar-search"))
        search = app.wait_for(".tazlo-palette input")
        app.type(search, "listen notify")
        option = wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('.tazlo-palette-list [role=option]')]"
            ".find(o => o.querySelector('.tazlo-palette-label').textContent === 'Notifications (LISTEN / NOTIFY)') || null;"),
            10, what="the palette entry")[ELEMENT]
        app.pointer_click(option)
        wait_until(lambda: not app.exists(".tazlo-palette"), 5, what="the palette to close")
        self.assertEqual(len(app.find_all(".tazlo-notifications")), 1)

    def test_2_explain_compare_and_output_area(self):
        app = self.launch()
        app.keys(["Control", "n"])
        w = app.active_window()
        app.replace_text(f"select o.customer, sum(i.qty) from {ORDERS} o join {ITEMS} i on i.order_id = o.id group by o.customer")

        # Explain Plan by its key: the step table of an estimated plan
        app.keys(["Control", "e"])
        app.wait_for(w + " .tazlo-plan-steps table", 20)
        self.assertIn("Estimated (the statement did not run)", app.text(app.find(w + " .tazlo-plan-summary")))
        heads = [app.text(h) for h in app.find_all(w + " .tazlo-plan-steps th")]
        self.assertEqual(heads, ["Step", "Own cost", "Cost", "Rows (est.)"])
        steps = [app.text(s) for s in app.find_all(w + " .tazlo-plan-label")]
        self.assertTrue(any(s.startswith("Hash Join") for s in steps), steps)
        self.assertTrue(any(s == f"Seq Scan on public.{ITEMS} i" for s in steps), steps)
        app.screenshot("output-3-explain-plan.png")

        # Explain Analyze from the toolbar: times, actual rows, loops and buffers
        app.pointer_click(app.find(w + " [data-command='editor.explainAnalyze']"))
        wait_until(lambda: "Own time" in [app.text(h) for h in app.find_all(w + " .tazlo-plan-steps th")], 20, what="the analysed plan")
        heads = [app.text(h) for h in app.find_all(w + " .tazlo-plan-steps th")]
        self.assertEqual(heads, ["Step", "Own time", "Cost", "Rows (est.)", "Rows (actual)", "Loops", "Buffers hit / read"])
        self.assertRegex(app.text(app.find(w + " .tazlo-plan-summary")), r"^Ran in [\d.]+ ms \(planned in [\d.]+ ms\)")
        self.assertEqual(len(app.find_all(w + " .tazlo-plan-badge.slowest")), 1)
        options = [app.text(o) for o in app.find_all(w + " .tazlo-plan-bar select option")]
        self.assertTrue(options[0].startswith("Explain Analyze — line 1 · "), options)
        self.assertTrue(options[1].startswith("Explain Plan — line 1 · "), options)
        tab = app.text(app.find(w + " [data-output-tab='plan']"))
        self.assertEqual(tab.replace("\n", ""), "Plan2")
        app.screenshot("output-4-explain-analyze.png")

        # Explain Analyze of a change asks first; Cancel leaves the table as it is
        app.replace_text(f"delete from {ITEMS}")
        app.pointer_click(app.find(w + " [data-command='editor.explainAnalyze']"))
        self.assertIn("Explain Analyze runs the statement to time it.", app.dialog_text())
        app.answer("Cancel")
        self.assertEqual(psql(f"select count(*) from {ITEMS}"), "6000")
        # run and roll back: the plan is there, the rows too
        app.pointer_click(app.find(w + " [data-command='editor.explainAnalyze']"))
        app.answer("Run and roll back")
        wait_until(lambda: len(app.find_all(w + " .tazlo-plan-bar select option")) == 3, 20, what="the third plan")
        self.assertEqual(psql(f"select count(*) from {ITEMS}"), "6000")

        # two results compared from the result tab's menu
        app.replace_text(f"select id, customer from {ORDERS} where id <= 5 order by id;\n"
                         f"select id, case when id = 3 then 'changed' else customer end as customer from {ORDERS} where id between 2 and 6 order by id;")
        app.pointer_click(app.find(w + " [data-command='editor.runAll']"))
        wait_until(lambda: len(app.find_all(w + " .tazlo-result-tabs [role=tab]")) == 2, 20, what="two result tabs")
        app.right_click(app.find_all(w + " .tazlo-result-tabs [role=tab]")[0])
        app.pointer_click(app.menu_item("Compare with…"))
        dialog = ".tazlo-dialog[aria-label='Compare results']"
        app.wait_for(dialog)
        summary = lambda: app.text(app.find(dialog + " .tazlo-compare-summary"))
        self.assertEqual(summary(), "0 equal · 5 different · 0 only left · 0 only right")
        # by the key column "id": 2 and 4, 5 equal; 3 differs; 1 only left; 6 only right
        app.pointer_click(wait_until(lambda: [l for l in app.find_all(dialog + " label") if app.text(l).strip() == "Key columns"], 5,
                                     what="Key columns")[0])
        wait_until(lambda: summary() == "3 equal · 1 different · 1 only left · 1 only right", 5, what="matching by key")
        only = [l for l in app.find_all(dialog + " label") if app.text(l).strip() == "Only differences"][0]
        app.pointer_click(only)
        wait_until(lambda: len(app.find_all(dialog + " tbody tr")) == 3, 5, what="only the differences")
        app.screenshot("output-5-compare-results.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(dialog), 5, what="the dialog to close")

        # two rows of the grid compared from its menu
        cells = lambda: sorted(app.execute(
            "return [...document.querySelectorAll(arguments[0])].filter(c => parseFloat(c.parentElement.style.top) >= 0)"
            ".map(c => [parseFloat(c.parentElement.style.top), parseFloat(c.style.left), c.textContent]);",
            w + " .tg-pane .tg-body .tg-clip .tg-row .tg-cell"))
        wait_until(lambda: len(cells()) >= 10, 10, what="the grid's cells")
        cell = lambda text: app.execute(
            "return [...document.querySelectorAll(arguments[0])].find(c => c.textContent === arguments[1]);",
            w + " .tg-pane .tg-body .tg-clip .tg-row .tg-cell", text)[ELEMENT]
        first = cell("c1")
        app.pointer_click(first)
        app.keys(["Shift", "ArrowDown"])
        second = cell("c2")
        app.right_click(second)
        app.pointer_click(app.menu_item("Compare Selected Rows"))
        rows_dialog = ".tazlo-dialog[aria-label='Compare rows 1 and 2']"
        app.wait_for(rows_dialog)
        self.assertIn("2 of 2 values differ", app.text(app.find(rows_dialog)))
        lines = [app.text(td) for td in app.find_all(rows_dialog + " tbody tr td:first-child")]
        self.assertEqual(lines, ["≠ id", "≠ customer"])
        app.screenshot("output-5b-compare-rows.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(rows_dialog), 5, what="the rows dialog to close")
        # Ctrl+A on a result tab selects the whole shown grid
        app.pointer_click(app.find_all(w + " .tazlo-result-tabs [role=tab]")[0])
        app.keys(["Control", "a"])
        status = lambda: app.execute("const s = document.querySelector(arguments[0]); return s ? s.textContent : null;", w + " .tazlo-result-grid:not([hidden]) .tg-status")
        wait_until(lambda: "Count 10 ·" in (status() or ""), 5,
                   what="all cells selected")

        # the output area's tabs with their counts, and the status line
        labels = app.execute(
            "return [...document.querySelectorAll(arguments[0])].map(t => [t.firstChild.textContent,"
            " (t.querySelector('.tazlo-count') || {}).textContent || '']);", w + " .tazlo-output-tabs [role=tab]")
        self.assertEqual([l[0] for l in labels], ["Results", "Messages", "Script Output", "Notices", "Plan", "Problems", "History", "Outline"])
        self.assertEqual(dict(labels)["Notices"], "off")
        self.assertEqual(dict(labels)["Results"], "2")
        self.assertEqual(dict(labels)["Plan"], "3")
        # the names are cut with an ellipsis when space is short: the driver's
        # visible text leaves such boxes out, the page's text keeps them
        status = " ".join(app.execute("return [...document.querySelector(arguments[0]).children].map(e => e.textContent)",
                                      w + " .tazlo-sql-status"))
        for part in ("Completed", "E2E Output", "Connected · PID ", "Schema public", "Notices off", "Ln ", "UTF-8", "CRLF"):
            self.assertIn(part, status)
        app.pointer_click(app.find(w + " [data-output-tab='history']"))
        app.wait_for(w + " .tazlo-history-list li", 10)
        app.pointer_click(app.find(w + " [data-output-tab='messages']"))
        app.wait_for(w + " .tazlo-select-list li")
        app.screenshot("output-6-output-area.png")

        # the outline of the text, and the breadcrumbs of the caret's place
        # (typed keys reach the editor unshifted: the body is quoted with single quotes)
        # the editor closes the quote itself: End steps over it
        app.replace_text("select 1;\ncreate or replace procedure public.audit language plpgsql as '\n"
                         "declare\ntotal integer default 0;\nbegin\nnull;\nend")
        app.keys(["End"])
        app.type(app.find(w + " .monaco-editor textarea"), ";")
        app.pointer_click(app.find(w + " [data-output-tab='outline']"))
        entries = lambda: [app.text(e) for e in app.find_all(w + " .tazlo-outline-entry")]
        try:
            wait_until(lambda: len(entries()) == 2, 10, what="the outline")
        except TimeoutError:
            app.screenshot("output-7-outline-failed.png")
            raise AssertionError(f"outline {entries()}")
        self.assertEqual([e.split(" ")[0] for e in entries()], ["public.audit", "total"])
        self.assertIn("Ln 2", entries()[0])
        crumbs = lambda: app.text(app.find(w + " .tazlo-breadcrumbs")).replace("\n", " ")
        wait_until(lambda: crumbs() == "public.audit procedure", 10, what="the caret's procedure")
        line1 = app.execute("const ls = [...document.querySelectorAll(arguments[0])];"
                            "ls.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)); return ls[0];",
                            w + " .monaco-editor .view-line")[ELEMENT]
        app.pointer_click(line1, dx=4)
        wait_until(lambda: crumbs() == "Outside a function or block", 10, what="the caret outside")
        app.pointer_click(app.find_all(w + " .tazlo-outline-entry")[1])
        wait_until(lambda: crumbs() == "public.audit procedure › total integer",
                   10, what="the breadcrumbs inside the procedure")
        app.screenshot("output-7-outline-breadcrumbs.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
