"""Result grid benchmarks in the real window, driven by the end-to-end harness
against the fixture cluster:

- Ctrl+Enter of a query of the 1,000,000-row table to its first rows painted,
  against psql with FETCH_COUNT=100 (started afresh, as from a terminal) to
  its 100th row; medians of 5, ratio (target <= 1.5).
- Fetch All of 100,000 and 1,000,000 rows x 8 columns into the grid (click to
  "Complete"), against psql copying the same query to stdout as CSV (output
  discarded); medians, ratios in one run (target <= 2), and the web process's
  peak resident memory beside the rows' text size.
- Scrolling 100,000 rows: frame times from requestAnimationFrame while the
  pane scrolls a few rows per frame; median, 95th percentile and frames over
  33 ms. Reported, not asserted.

Run by hand: scripts/with-fixtures bench/grid.sh
`bench/grid.sh first-rows BUILD...` times only Ctrl+Enter, alternating the
executables of the given build folders (rounds of a fresh start each), with
psql's runs between them, and prints each build's medians and split."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture import save_profile  # noqa: E402
from webdriver import ELEMENT, App, wait_until  # noqa: E402
from csv_import_bench import children, peak_mb  # noqa: E402
from grid_test import fetched  # noqa: E402
from page_calls import CALLS_HOOK  # noqa: E402

TABLE = "tazlo_bench_grid"
PROFILE_ID = "bench-grid"


def env(name):
    v = os.environ.get(name)
    if not v:
        sys.exit(f"{name} is not set: run under scripts/with-fixtures")
    return v


def psql_args():
    return [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
            "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres"]


def psql(sql, out=subprocess.PIPE):
    return subprocess.run(psql_args() + ["-c", sql], check=True, stdout=out, text=True,
                          env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"))).stdout


def query(n):
    return f"select * from {TABLE} where id <= {n} order by id"


def psql_copy_ms(n):
    start = time.perf_counter()
    psql(f"\\copy ({query(n)}) to stdout csv", out=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def text_mb(n):
    """The UTF-8 size of the rows' texts, as the server sends them."""
    return int(psql(f"select sum(octet_length(t::text) - 2) from {TABLE} t where id <= {n}")) / 1e6


def psql_first_rows_ms():
    """psql started afresh, FETCH_COUNT=100: time to its 100th row."""
    start = time.perf_counter()
    p = subprocess.Popen(psql_args() + ["-v", "FETCH_COUNT=100", "-c", f"select * from {TABLE}"],
                         stdout=subprocess.PIPE, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
    for _ in range(100):
        p.stdout.readline()
    ms = (time.perf_counter() - start) * 1000
    p.kill()
    p.wait()
    return ms


# Set before the key: from the next frame on, each frame looks whether the
# grid shows the first page of run k (its own column name tells it from the
# run before); the first that does posts a message, which runs once that
# frame is drawn, and its time is the painted time. (Waiting in a script sent
# after the key measured the driver's script reaching a busy page as well,
# and a frame more.)
PAINTED_HOOK = """
const k = arguments[0];
window.__benchPainted = null;
function check() {
  const root = '.tazlo-sql-window .tg-root';
  const s = document.querySelector(root + ' .tg-status');
  const row = document.querySelector(root + ' .tg-body .tg-row');
  const head = document.querySelector(root + ` .tg-hcell[data-col='run_${k}']`);
  if (s && head && /100\\+ (rows )?fetched/.test(s.textContent) && row) {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { window.__benchPainted = performance.now(); };
    ch.port2.postMessage(0);
  } else requestAnimationFrame(check);
}
requestAnimationFrame(check);
"""

PAINTED = """
const done = arguments[0];
(function wait() { if (window.__benchPainted !== null) done(window.__benchPainted); else setTimeout(wait, 5); })();
"""


# Resolves once the web view draws frames at its quiet pace again (five in a
# row under 25 ms apart), or after 10 s: the software renderer here repaints
# slowly for a few seconds after a page of new rows or a scroll, and a run
# started in that time measures the last run's frames as well as its own.
SETTLED = """
const done = arguments[0];
const start = performance.now();
let last = start, quick = 0;
function step(now) {
  quick = now - last < 25 ? quick + 1 : 0;
  last = now;
  if (quick >= 5 || now - start > 10000) done(now - start);
  else requestAnimationFrame(step);
}
requestAnimationFrame(step);
"""


def first_rows_ms(app, k):
    """Ctrl+Enter to the painted first page, timed in the page from the key's arrival."""
    sql = f"select *, {k} as run_{k} from {TABLE}"
    area = app.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)
    app.click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
    app.keys(["Control", "a"])
    app.type(area, sql)
    app.execute_async(SETTLED, timeout=30)
    app.execute("window.__benchKey = null; if (!window.__benchKeyHook) { window.__benchKeyHook = true;"
                " document.addEventListener('keydown', e => {"
                " if (e.key === 'Enter' && e.ctrlKey && window.__benchKey === null) window.__benchKey = performance.now(); },"
                " { capture: true }); }")
    app.execute(CALLS_HOOK)
    app.execute(PAINTED_HOOK, k)
    app.keys(["Control", "Enter"])
    painted = app.execute_async(PAINTED, timeout=120)
    key = app.execute("return window.__benchKey")
    calls = app.execute("return window.__benchCalls")
    run = next((c for c in calls if c["cmd"] == "execute_worksheet_statement" and c.get("answered")), None)
    phases = (run["posted"] - key, run["answered"] - run["posted"], painted - run["answered"]) if run else None
    return painted - key, phases, len(calls)




def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) / 1024 for line in f if line.startswith("VmRSS:"))


def web_process(app):
    pid = app.program_pid()
    kids = [c for c in children(pid) if "WebKitWebProces" in open(f"/proc/{c}/comm").read()]
    return kids[0] if kids else None


class Ide(App):
    def wait_for(self, css, timeout=15):
        return wait_until(lambda: self.find_all(css), timeout, what=css)[0]

    def grid(self):
        return ".tazlo-sql-window .tg-root"

    def status(self):
        els = self.find_all(self.grid() + " .tg-status")
        return self.text(els[0]) if els else ""

    def result_id(self):
        return self.execute("return document.querySelector(arguments[0])?.dataset.resultId ?? null", self.grid())

    def run_sql(self, text):
        """Runs the statement and waits for its first page (the last result's may say the same)."""
        before = self.result_id()
        area = self.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)
        self.click(self.find(".tazlo-sql-window .monaco-editor .view-lines"))
        self.keys(["Control", "a"])
        self.type(area, text)
        self.keys(["Control", "Enter"])
        wait_until(lambda: self.result_id() not in (None, before) and fetched(self.status(), "100+"), 60, what="the first page")

    def answer_if_asked(self, label):
        for b in self.find_all(".tazlo-overlay .tazlo-dialog-footer button"):
            if self.text(b).strip() == label:
                self.click(b)
                return True
        return False


def fetch_all_ms(app, n):
    app.run_sql(query(n))
    button = app.find(app.grid() + " .tg-toolbar button[title='Fetch all rows']")
    start = time.perf_counter()
    app.click(button)
    def done():
        app.answer_if_asked("Continue")
        s = app.status()
        return s.startswith("Complete") and fetched(s, f"{n:,}")

    wait_until(done, 900, interval=0.02, what=f"{n} rows")
    return (time.perf_counter() - start) * 1000


SCROLL = """
const done = arguments[0];
const pane = document.querySelector('.tazlo-sql-window .tg-pane');
const times = [];
let last = performance.now(), frames = 0;
function step(now) {
  times.push(now - last); last = now;
  pane.scrollTop += 28 * 7;
  if (++frames < 300) requestAnimationFrame(step); else done(times.slice(5));
}
requestAnimationFrame(step);
"""


def make_table():
    psql(f"drop table if exists {TABLE}; create table {TABLE} as select g as id, g * 3 as a, g % 97 as b,"
         f" (g % 1000) * 1.5 as c, 'n' || g as d, date '2026-01-01' + g % 365 as e, g % 2 = 0 as f,"
         f" left(md5(g::text), 8) as h from generate_series(1, 1000000) g; analyze {TABLE}")


def first_rows_report(label, ours, peer, phases, calls):
    print(f"{label}Ctrl+Enter to painted rows (1,000,000-row table): window {statistics.median(ours):.0f} ms, "
          f"psql FETCH_COUNT=100 to its 100th row {statistics.median(peer):.0f} ms, "
          f"ratio {statistics.median(ours) / statistics.median(peer):.2f} (target <= 1.5)", flush=True)
    if label:
        print(f"  runs: {' '.join(f'{x:.0f}' for x in sorted(ours))}", flush=True)
    if phases:
        key, core, paint = (statistics.median(p[i] for p in phases) for i in range(3))
        print(f"  of which: key to the statement's call {key:.0f} ms, the call {core:.0f} ms, answer to painted "
              f"{paint:.0f} ms; {statistics.median(calls):.0f} calls of the core per run", flush=True)


def first_rows_alternating(builds, rounds=4, runs=3):
    """Each round starts every build's window afresh in turn; one warming run, then `runs` timed ones,
    each followed by one of psql's."""
    make_table()
    got = {b: ([], [], [], []) for b in builds}
    try:
        for _ in range(rounds):
            for b in builds:
                root = tempfile.mkdtemp(prefix="tazlo-bench-grid-")
                save_profile(App, root, PROFILE_ID, "Bench")
                app = Ide(folder=root, binary=os.path.join(b, "tazlo-community"))
                app.start()
                try:
                    app.connect_saved()
                    app.keys(["Control", "n"])
                    ours, peer, phases, calls = got[b]
                    for k in range(runs + 1):
                        ms, split, n = first_rows_ms(app, k)
                        if k:
                            ours.append(ms)
                            peer.append(psql_first_rows_ms())
                            calls.append(n)
                            if split:
                                phases.append(split)
                finally:
                    app.stop()
        load = open("/proc/loadavg").read().split()[:3]
        for b in builds:
            first_rows_report(f"[{b}] ", *got[b])
        print(f"load average at the end: {' '.join(load)}", flush=True)
    finally:
        psql(f"drop table if exists {TABLE}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "first-rows":
        first_rows_alternating([os.path.abspath(b) for b in sys.argv[2:]] or [os.environ["TAZLO_BUILD"]],
                               rounds=int(os.environ.get("TAZLO_BENCH_ROUNDS", "4")))
        return
    make_table()
    root = tempfile.mkdtemp(prefix="tazlo-bench-grid-")
    save_profile(App, root, PROFILE_ID, "Bench")

    app = Ide(folder=root)
    app.start()
    try:
        app.connect_saved()
        app.keys(["Control", "n"])
        ours = []
        peer = []
        phases = []
        calls = []
        for k in range(6):
            ms, split, n = first_rows_ms(app, k)
            if k:  # the first run warms the session
                ours.append(ms)
                peer.append(psql_first_rows_ms())
                calls.append(n)
                if split:
                    phases.append(split)
        first_rows_report("", ours, peer, phases, calls)
        web = web_process(app)
        for n in (100_000, 1_000_000):
            before = resident_mb(web)
            ms = fetch_all_ms(app, n)
            theirs = statistics.median(psql_copy_ms(n) for _ in range(3))
            print(f"Fetch All of {n:,} rows x 8 columns: grid {ms:.0f} ms, psql \\copy csv {theirs:.0f} ms, "
                  f"ratio {ms / theirs:.2f} (target <= 2); web process {before:.0f} MB before, "
                  f"{resident_mb(web):.0f} MB after, peak {peak_mb(web):.0f} MB; rows' text {text_mb(n):.0f} MB",
                  flush=True)

        app.run_sql(query(100_000))
        app.click(app.find(app.grid() + " .tg-toolbar button[title='Fetch all rows']"))
        wait_until(lambda: (app.answer_if_asked("Continue") or True) and app.status().startswith("Complete"), 300,
                   what="100,000 rows")
        app.cmd("POST", "/timeouts", {"script": 300000})
        times = app.execute_async(SCROLL, timeout=300)
        times.sort()
        med = statistics.median(times)
        p95 = times[int(len(times) * 0.95) - 1]
        slow = sum(1 for t in times if t > 33)
        print(f"Scrolling 100,000 rows: {len(times)} frames, median {med:.1f} ms ({1000 / med:.0f} frames/s), "
              f"95th percentile {p95:.1f} ms, {slow} frames over 33 ms (target median <= 16.7 ms)", flush=True)
    finally:
        app.stop()
        psql(f"drop table if exists {TABLE}")


if __name__ == "__main__":
    main()
