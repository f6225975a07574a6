"""CSV import through the wizard's runner in the real executable (Import to
the finished dialog) against psql's \\copy of the same file into an empty
table, in one run; then the peak resident memory of the core and of its web
process, beside the file size, for each row count (the core reads the file
itself and keeps one span of rows at a time, so the core's memory follows the
file's size, and the page sends no rows).
  scripts/with-fixtures bench/csv_import.sh [--runs N] [rows ...]   (default 100000 1000000, one run)
Target: the import within 2x psql, linear from 100k to 1M rows."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture import env, psql, save_profile  # noqa: E402
from transfer_test import Transfer, answer_file_dialog  # noqa: E402
from webdriver import ELEMENT, wait_until  # noqa: E402
from page_calls import CALLS_HOOK  # noqa: E402

DB = "tazlo_bench_csv"


def peak_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def children(pid):
    out = []
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        out.append(int(p))
            except (OSError, ValueError, IndexError):
                pass
    return out


# Notes in the page when the click arrives and when the result dialog first
# shows its text (polling through WebDriver would add its own round trips),
# and (CALLS_HOOK) the page's calls of the core in between, to tell the
# import's own time from the steps around it.
WATCH = """
window.__bench = { click: null, result: null };
document.addEventListener("click", () => { window.__bench.click ??= performance.now(); }, { capture: true, once: true });
const obs = new MutationObserver(() => {
  const r = document.querySelector("[data-testid=import-result]");
  if (r && r.textContent.trim() && window.__bench.result === null) { window.__bench.result = performance.now(); obs.disconnect(); }
});
obs.observe(document.body, { childList: true, subtree: true, characterData: true });
"""


def one(rows, root):
    psql(f"drop database if exists {DB} with (force)")
    psql(f"create database {DB}")
    psql("create table seed (id int); create table by_psql (id bigint, name text, amount numeric)", DB)
    path = os.path.join(root, f"rows{rows}.csv")
    with open(path, "w") as f:
        f.write("id,name,amount\n")
        for i in range(1, rows + 1):
            f.write(f'{i},"name {i}, the ""{i % 97}""",{i % 1000}.{i % 100:02d}\n')
    size = os.path.getsize(path)
    t0 = time.perf_counter()
    subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"), "-p",
                    env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", DB, "-c", f"\\copy by_psql from '{path}' csv header"],
                   check=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
    theirs = time.perf_counter() - t0

    folder = tempfile.mkdtemp(dir=root, prefix=f"app{rows}-")
    save_profile(Transfer, folder, "bench-csv", "Bench CSV", database=DB)
    app = Transfer(folder=folder)
    app.start()
    try:
        app.wait_window_settled()
        app.click(app.wait_for("[data-connection-id='bench-csv']", 30))
        app.click(app.find("[data-action='connect']"))
        app.wait_for("[data-stage=app]", 30)
        group = app.wait_for("[data-group=tables] > button", 30)
        if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: group}) != "true":
            app.pointer_click(group)
        app.pointer_click(app.wait_for("[data-group=tables] [data-name=seed]", 15), button=2)
        item = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                   if app.text(i).strip().startswith("Import Data into New Table")], 10, what="the menu item")[0]
        app.pointer_click(item)
        answer_file_dialog("Import Data", path, "ctrl+l")
        wait_until(lambda: (app.value("[data-testid=wizard-count]") or "").startswith(f"{rows:,} rows"), 120, what="the wizard")
        button = app.button("Create Table and Import", ".tazlo-dialog")
        app.execute(CALLS_HOOK)
        app.execute(WATCH)
        app.pointer_click(button)
        result = wait_until(lambda: app.value("[data-testid=import-result]"), 1800, what="the result").strip()
        seen = wait_until(lambda: app.execute("return window.__bench.result !== null && window.__bench"), 60, what="the result's time")
        ours = (seen["result"] - seen["click"]) / 1000
        calls = [dict(c, posted=c["posted"] - seen["click"], answered=c.get("answered", c["posted"]) - seen["click"]) for c in app.execute("return window.__benchCalls")]
        if not result.startswith(f"Imported {rows:,} of {rows:,} rows"):
            raise SystemExit(result)
        pid = app.program_pid()
        core = peak_mb(pid)
        web = max([peak_mb(c) for c in children(pid)] or [0.0])
    finally:
        app.stop(True)
    same = psql(f"select (select count(*) || ' ' || sum(amount) from rows{rows}) = (select count(*) || ' ' || sum(amount) from by_psql)", DB)
    return {"rows": rows, "file_mb": size / 1048576, "ours": ours, "psql": theirs, "core_mb": core, "web_mb": web, "same": same,
            "calls": calls}


def main():
    args = sys.argv[1:]
    runs = 1
    if len(args) >= 2 and args[0] == "--runs":
        runs = int(args[1])
        args = args[2:]
    counts = [int(a) for a in args] or [100000, 1000000]
    root = tempfile.mkdtemp(prefix="tazlo-bench-csv-")
    try:
        for n in counts:
            done = []
            for _ in range(runs):
                r = one(n, root)
                done.append(r)
                print(f"{r['rows']:>9,} rows, {r['file_mb']:.1f} MB: wizard import {r['ours']:.2f} s, psql \\copy {r['psql']:.2f} s, "
                      f"ratio {r['ours'] / r['psql']:.2f}x (target <= 2x); peak core {r['core_mb']:.0f} MB, web process {r['web_mb']:.0f} MB; "
                      f"same rows: {r['same']}", flush=True)
                print("  calls of the core from the click (ms posted-answered): " + ", ".join(
                    f"{c['cmd']} {c['posted']:.0f}-{c['answered']:.0f}" for c in r["calls"]), flush=True)
            if runs > 1:
                ours = statistics.median(r["ours"] for r in done)
                theirs = statistics.median(r["psql"] for r in done)
                print(f"{n:>9,} rows, median of {runs}: wizard import {ours:.3f} s, psql \\copy {theirs:.3f} s, ratio {ours / theirs:.2f}x; "
                      f"load average {os.getloadavg()[0]:.1f}", flush=True)
    finally:
        psql(f"drop database if exists {DB} with (force)")
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
