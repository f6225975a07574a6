"""Advanced Search benchmark in the real window, driven by the end-to-end
harness against the fixture cluster:

- Object Search over a schema of 5,000 PL/pgSQL routines (with views and
  triggers) and over one of 500: from the click on Search until the summary
  is painted (timed in the page), against psql running the same part queries
  in turn (start, connect, queries, output discarded); ratios in one run. Two
  searches: a text found in one routine (every part reads the whole schema)
  and one found in every routine, cut at the 1,000 lines of the result limit.
  The summary's own duration (search start to end, without painting) is
  shown beside it.

The part queries are the window's own, planned by bench/search_object_parts.ts.
Makes the database tazlo_bench_search once. Run by hand:
scripts/with-fixtures bench/search.sh"""
import json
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
from search_corpus import corpus_sql  # noqa: E402
from search_sessions_test import Ide  # noqa: E402
from webdriver import ELEMENT, wait_until  # noqa: E402

DB = "tazlo_bench_search"
SIZES = (500, 5000)
SEARCHES = (("corpus_unique_needle", "both"), ("corpus_every_routine", "content"))
RUNS = 5


def schema_of(n):
    return f"bench_search_{n}"


def make_database():
    if psql("postgres", f"select count(*) from pg_database where datname = '{DB}'").strip() != "1":
        psql("postgres", f"create database {DB}")
    for n in SIZES:
        have = psql(DB, f"select count(*) from pg_proc p join pg_namespace s on s.oid = p.pronamespace where s.nspname = '{schema_of(n)}'")
        if int(have) < n:
            psql(DB, corpus_sql(schema_of(n), n), out=subprocess.DEVNULL)


def part_queries(schema, text, scope):
    out = subprocess.check_output(["node", env("SEARCH_PARTS"), schema, text, scope, "1000"], text=True)
    return [q["sql"] for q in json.loads(out)]


def psql_ms(script):
    start = time.perf_counter()
    psql(DB, stdin=script, out=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def search_ms(app):
    """Clicks Search and waits, in the page, from the click event until the new summary is painted."""
    app.execute(
        "window.__sbClick = null;"
        "document.addEventListener('click', () => window.__sbClick = performance.now(), {capture: true, once: true});")
    app.pointer_click(app.wait_for(".tazlo-search-window [data-action='search']"))
    ms = app.execute_async(
        "const done = arguments[0]; let started = false;"
        "const tick = () => {"
        "  const summary = document.querySelector('.tazlo-search-window [data-part=summary]');"
        "  const running = document.querySelector('.tazlo-search-window [data-action=cancel]');"
        "  if (!summary || running) started = true;"
        "  if (started && summary && !running && window.__sbClick != null) requestAnimationFrame(() => done(performance.now() - window.__sbClick));"
        "  else requestAnimationFrame(tick);"
        "};"
        "tick();", timeout=120)
    return ms, app.execute("return document.querySelector('.tazlo-search-window [data-part=summary]').textContent")


def duration_ms(summary):
    """The duration the summary states: from the start of the search to its end, before painting."""
    text = summary.split(" · ")[1]
    return float(text[:-3]) if text.endswith(" ms") else float(text[:-2]) * 1000


def main():
    make_database()
    root = tempfile.mkdtemp(prefix="tazlo-bench-search-")
    try:
        save_profile(Ide, root, "bench-search", "Bench Search", database=DB)
        app = Ide(root)
        app.start()
        try:
            app.connect_saved()
            app.keys(["Control", "Shift", "d"])
            form = ".tazlo-search-window .tazlo-search-texts"
            print("Object Search: Search to summary in the window vs psql running the same part queries in turn")
            results = {}
            for n in SIZES:
                schema = schema_of(n)
                wait_until(lambda: app.find_all(f".tazlo-search-window select[aria-label='Schema'] option[value='{schema}']"), 15,
                           what="the schemas")
                app.click(app.find(f".tazlo-search-window select[aria-label='Schema'] option[value='{schema}']"))
                for text, scope in SEARCHES:
                    app.fill(app.wait_for(f"{form} input[aria-label='Search text']"), text)
                    app.click(app.find(f"{form} select[aria-label='Search the search text in'] option[value='{scope}']"))
                    search_ms(app)  # warm: the search session and the catalogue caches
                    runs, own = [], []
                    for _ in range(RUNS):
                        ms, summary = search_ms(app)
                        runs.append(ms)
                        own.append(duration_ms(summary))
                    script = "".join(q + ";\n" for q in part_queries(schema, text, scope))
                    psql_ms(script)
                    peer = statistics.median(psql_ms(script) for _ in range(RUNS))
                    window = statistics.median(runs)
                    results[(n, text)] = window
                    print(f"  {n:>5} routines, {text!r} ({scope}): window {window:8.1f} ms (the search's own {statistics.median(own):6.1f} ms),"
                          f" psql {peer:8.1f} ms, ratio {window / peer:5.2f}; {summary.split(' · ')[0]}")
            for text, _ in SEARCHES:
                print(f"  growth 500 -> 5000 for {text!r}: x{results[(5000, text)] / results[(500, text)]:.1f}")
        finally:
            app.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
