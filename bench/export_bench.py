"""CSV export of 1,000,000 rows ("All rows of the query", from the click on
"Export…" in the Export dialog to "Export finished") in the real window,
against psql's \\copy of the same query to a CSV file; ratio in one run. The
interface's peak JavaScript heap is reported. The two files are then compared
byte for byte: the export's settings are those that give psql's dialect
(header, ",", '"' doubled, NULL empty, LF, UTF-8, full numbers, dates as the
server gives them).

Run by hand: scripts/with-fixtures bench/export.sh"""
import filecmp
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from exports_test import Exporter, answer_save_dialog  # noqa: E402
from fixture import save_profile  # noqa: E402
from grid_test import env, psql  # noqa: E402
from webdriver import wait_until  # noqa: E402

TABLE = "tazlo_bench_export"
PROFILE_ID = "bench-export"
ROWS = 1_000_000
QUERY = f"select id, name, amount, day, at, note from {TABLE} order by id"
PSQL_DIALECT = {"format": "csv", "header": True, "delimiter": ",", "quote": '"', "escape": "double", "quoteAll": False,
                "nullText": "", "lineTerminator": "\n", "encoding": "utf8", "numberFormat": "raw", "dateFormat": "display",
                "scope": "all", "openAfter": False}


def main():
    psql(f"drop table if exists {TABLE}; create table {TABLE} as select g as id, 'name ' || g as name,"
         f" (g % 1000) * 1.25 as amount, date '2026-01-01' + (g % 365) as day,"
         f" timestamptz '2026-01-01 00:00:00+00' + g * interval '1 second' as at,"
         f" case when g % 10 = 0 then null when g % 7 = 0 then '' when g % 5 = 0 then 'say \"x\", ok' else 'n' || g end as note"
         f" from generate_series(1, {ROWS}) g")
    root = tempfile.mkdtemp(prefix="tazlo-bench-export-")
    ours, theirs = os.path.join(root, "ours.csv"), os.path.join(root, "psql.csv")
    try:
        t0 = time.perf_counter()
        subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_HOST"),
                        "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres",
                        "-c", f"\\copy ({QUERY}) to '{theirs}' csv header"],
                       check=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        psql_s = time.perf_counter() - t0

        save_profile(Exporter, root, PROFILE_ID, "Bench Export")
        first = Exporter(folder=root)
        first.start()
        try:
            first.wait_ready()
            first.execute("localStorage.setItem('tazlo.grid.export', arguments[0])", json.dumps(PSQL_DIALECT))
        finally:
            first.stop(keep=True)

        app = Exporter(folder=root)
        app.start()
        try:
            app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
            app.keys(["Control", "n"])
            app.run_sql(QUERY)
            app.header("id")
            app.wait_status(lambda s: "fetched" in s, "the first page")
            app.pointer_click(app.tool("Export…"))
            app.wait_for(".tazlo-dialog[aria-label='Export']")
            app.execute("window.__peak = 0; window.__peakTimer = setInterval(() => { const m = performance.memory;"
                        " if (m) window.__peak = Math.max(window.__peak, m.usedJSHeapSize); }, 100);")
            t0 = time.perf_counter()
            app.answer("Export…")
            answer_save_dialog(ours)
            t_dialog = time.perf_counter() - t0
            wait_until(lambda: "Exported" in app.status_bar(), 600, interval=0.05, what="the export")
            ours_s = time.perf_counter() - t0 - t_dialog
            peak = app.execute("clearInterval(window.__peakTimer); return window.__peak")

            # The same query again: the grid's own Fetch All first, then an
            # export of the fetched rows, to tell the read from the writing.
            # (the last result's status says the same: told apart by its result)
            shown = lambda: app.execute("return document.querySelector(arguments[0])?.dataset.resultId ?? null", app.grid())
            before = shown()
            app.run_sql(QUERY)
            app.wait_status(lambda st: shown() not in (None, before) and "of 1,000,000" not in st and "fetched" in st, "the first page again")
            t0 = time.perf_counter()
            app.pointer_click(app.tool("Fetch all rows"))
            wait_until(lambda: app.find_all(".tazlo-overlay .tazlo-dialog"), 120, what="the large result question")
            app.answer("Continue")
            app.wait_status(lambda st: st.startswith("Complete"), "all rows in the grid", 600)
            fetch_s = time.perf_counter() - t0
            os.remove(ours)
            app.execute("localStorage.setItem('tazlo.grid.export', arguments[0])", json.dumps({**PSQL_DIALECT, "scope": "fetched"}))
            app.pointer_click(app.tool("Export…"))
            app.wait_for(".tazlo-dialog[aria-label='Export']")
            t0 = time.perf_counter()
            app.answer("Export…")
            answer_save_dialog(ours)
            t_dialog = time.perf_counter() - t0
            before = app.status_bar().count("Exported")
            wait_until(lambda: "Exported" in app.status_bar() and os.path.exists(ours), 600, interval=0.05, what="the second export")
            write_s = time.perf_counter() - t0 - t_dialog
        finally:
            app.stop()
        same = filecmp.cmp(ours, theirs, shallow=False)
        print(f"psql \\copy to CSV      {psql_s:7.2f} s  ({os.path.getsize(theirs):,} bytes)")
        print(f"Export all rows (CSV)  {ours_s:7.2f} s  ({os.path.getsize(ours):,} bytes; save dialog time excluded)")
        print(f"ratio                  {ours_s / psql_s:7.2f} x")
        print(f"of which: grid Fetch All alone {fetch_s:7.2f} s; export of the fetched rows {write_s:7.2f} s")
        print(f"interface peak JS heap {peak / 1048576:7.1f} MB" if peak else "interface peak JS heap: not reported by this web view")
        print(f"byte for byte equal    {same}")
        if not same:
            subprocess.run(["cmp", ours, theirs])
    finally:
        psql(f"drop table if exists {TABLE}")
        subprocess.run(["rm", "-rf", root])


if __name__ == "__main__":
    main()
