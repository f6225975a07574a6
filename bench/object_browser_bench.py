"""Object Browser benchmark in the real window, driven by the end-to-end
harness against the fixture cluster:

- Expanding Tables of a schema of 1,000 and of 10,000 tables: from the click
  on the group until its rows are painted and its re-read has come back
  (timed in the page, and from the harness around it), against psql running
  the same group query (start, connect, query, output discarded); ratios in
  one run. The rows the tree draws are counted at both sizes.

Makes the databases tazlo_bench_tree_1000 and tazlo_bench_tree_10000 once
(tables t1 … tN in public, one transaction each). Run by hand:
scripts/with-fixtures bench/object_browser.sh"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture_env import env, psql  # noqa: E402
from fixture import save_profile  # noqa: E402
from ui_shell_test import Ide  # noqa: E402
from webdriver import ELEMENT, wait_until  # noqa: E402

SIZES = (1000, 10000)
GROUP_QUERY = ("select c.relname from pg_class c where c.relnamespace = current_schema()::regnamespace"
               " and c.relkind in ('r', 'p') and not c.relispartition order by 1")


def make_database(n):
    db = f"tazlo_bench_tree_{n}"
    if psql("postgres", f"select count(*) from pg_database where datname = '{db}'").strip() == "1":
        return db
    psql("postgres", f"create database {db}")
    # one transaction per table: a single block runs out of lock slots
    psql(db, stdin=f"select format('create table t%s (id int)', g) from generate_series(1, {n}) g \\gexec\n",
         out=subprocess.DEVNULL)
    return db


def psql_ms(db):
    start = time.perf_counter()
    psql(db, GROUP_QUERY, out=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def expand_ms(app, n):
    """Clicks Tables and waits, in the page, until its rows are painted and it is read again."""
    button = wait_until(lambda: app.find_all("[data-group=tables]:not([data-schema]) > button"), 60, what="Tables")[0]
    wait_until(lambda: f"({n})" in (app.execute("return arguments[0].textContent", {ELEMENT: button}) or ""), 60,
               what=f"Tables ({n})")
    # the re-read shows as the group's button disabled and enabled again
    app.execute(
        "window.__obClick = null; window.__obBusy = false; window.__obEnd = null;"
        "document.addEventListener('mousedown', () => window.__obClick = performance.now(), {capture: true, once: true});"
        "const sel = '[data-group=tables]:not([data-schema]) > button';"
        "window.__obMo = new MutationObserver(() => { const b = document.querySelector(sel); if (!b) return;"
        "  if (b.disabled) window.__obBusy = true; else if (window.__obBusy && window.__obEnd == null) window.__obEnd = performance.now(); });"
        "window.__obMo.observe(document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ['disabled']});")
    wall = time.perf_counter()
    app.pointer_click(button)
    page_ms = app.execute_async(
        "const done = arguments[0];"
        "const ready = () => window.__obEnd != null && document.querySelector('[data-group=tables]:not([data-schema]) [data-name]');"
        "const tick = () => ready() ? requestAnimationFrame(() => { window.__obMo.disconnect(); done(performance.now() - window.__obClick); })"
        "  : requestAnimationFrame(tick);"
        "tick();", timeout=60)
    return page_ms, (time.perf_counter() - wall) * 1000


def main():
    root = tempfile.mkdtemp(prefix="tazlo-bench-tree-")
    try:
        dbs = {n: make_database(n) for n in SIZES}
        for n in SIZES:
            save_profile(lambda folder: Ide(folder), os.path.join(root, str(n)), f"bench-tree-{n}", f"Bench Tree {n}",
                         database=dbs[n])
        print("Object Browser: expanding Tables (re-read included) vs psql running the group query")
        for n in SIZES:
            app = Ide(os.path.join(root, str(n)))
            app.start()
            try:
                app.connect_saved()
                runs, walls = [], []
                for _ in range(3):
                    page, wall = expand_ms(app, n)
                    runs.append(page)
                    walls.append(wall)
                    drawn = len(app.find_all("[data-testid=object-browser] .tazlo-ob-slot"))
                    # collapse again for the next run
                    app.pointer_click(app.find("[data-group=tables]:not([data-schema]) > button"))
                    wait_until(lambda: not app.find_all("[data-group=tables]:not([data-schema]) [data-name]"), 20,
                               what="Tables collapsed")
                window_ms = statistics.median(runs)
                wall_ms = statistics.median(walls)
                peer_ms = statistics.median(psql_ms(dbs[n]) for _ in range(5))
                print(f"  {n:>6} tables: window {window_ms:8.1f} ms (with the harness' round trips {wall_ms:7.1f} ms),"
                      f" psql {peer_ms:7.1f} ms, ratio {window_ms / peer_ms:5.2f} ({wall_ms / peer_ms:5.2f}), rows drawn {drawn}")
            finally:
                app.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
