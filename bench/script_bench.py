"""Run as Script in the real window against psql, driven by the end-to-end
harness on the fixture cluster, in one run:

- INSERTs through Run as Script (an @file of the script, F5) with
  auto-commit on, against `psql -f`; and with auto-commit off ending in
  COMMIT, against `psql -1 -f`; at each size of BENCH_SIZES (default
  10,000 and 100,000), BENCH_REPEAT times each (default 3), ours and psql
  in turn, medians and the machine's load.
- Round trips per statement, counted on the server as transactions
  (pg_stat_database xact_commit + xact_rollback of the database).
- The core alone: a loop of execute_worksheet_statement through the page's
  bridge, same statements.
- The core's batch alone through the bridge, in the window's batch size.
- Growth over the sizes: the ratios at each size side by side.

Run by hand: scripts/with-fixtures bench/script.sh"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from webdriver import App, wait_until  # noqa: E402

TABLE = "tazlo_bench_script"
PROFILE_ID = "bench-script"


def env(name):
    v = os.environ.get(name)
    if not v:
        sys.exit(f"{name} is not set: run under scripts/with-fixtures")
    return v


def psql_args():
    return [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
            "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres"]


def psql(*args):
    return subprocess.run(psql_args() + list(args), check=True, capture_output=True, text=True,
                          env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"))).stdout.strip()


def xacts():
    # statistics reach the view after the sessions flush them
    time.sleep(1.2)
    return int(psql("-c", "select pg_stat_clear_snapshot(); select xact_commit + xact_rollback from pg_stat_database"
                          " where datname = current_database()").split("\n")[-1])


def script(folder, n, commit):
    path = os.path.join(folder, f"ins{n}{'c' if commit else ''}.sql")
    with open(path, "w") as f:
        for i in range(n):
            f.write(f"insert into {TABLE} values ({i}, 'row {i}');\n")
        if commit:
            f.write("commit;\n")
    return path


def timed_psql(path, single):
    psql("-c", f"truncate {TABLE}")
    before = xacts()
    start = time.perf_counter()
    psql(*(["-1"] if single else []), "-f", path)
    ms = (time.perf_counter() - start) * 1000
    return ms, xacts() - before - 1  # the truncate's own psql is outside; the count query is one


class Ide(App):
    def wait_for(self, css, timeout=15):
        return wait_until(lambda: self.find_all(css), timeout, what=css)[0]

    def status(self):
        return self.execute("const s = document.querySelector('[data-testid=status-text]'); return s ? s.textContent : '';")

    def auto_commit(self, on):
        ok, answer = self.invoke("set_session_preferences", {"preferences": {"defaults": {"autoCommit": on}, "connections": {}}})
        assert ok, answer

    def run_script(self, text, n):
        area = self.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)
        self.click(self.find(".tazlo-sql-window .monaco-editor .view-lines"))
        self.keys(["Control", "a"])
        self.type(area, text)
        # a quick run shows neither its start nor "Running": the run is told
        # apart from the last one by its start time on the window's toolbar
        bar = ".tazlo-sql-window .tazlo-sql-toolbar"
        mark = self.execute(f"return document.querySelector('{bar}').dataset.runStarted;")
        start = time.perf_counter()
        self.keys(["F5"])
        done = re.compile(r": (\d+) statements? completed in (.+)$|failed")

        def ended():
            started, state = self.execute(f"const t = document.querySelector('{bar}'); return [t.dataset.runStarted, t.dataset.executionState];")
            s = self.status()
            return s if started != mark and state != "executing" and done.search(s) and "Running" not in s else None
        status = wait_until(ended, 600, what="the end of the run", interval=0.05)
        ms = (time.perf_counter() - start) * 1000
        assert f": {n} statement" in status, status
        print(f"  {text}: {ms:.0f} ms", file=sys.stderr, flush=True)
        return ms


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def main():
    folder = tempfile.mkdtemp(prefix="tazlo-bench-script-")
    psql("-c", f"drop table if exists {TABLE}; create table {TABLE} (id int, v text)")
    sizes = [int(x) for x in os.environ.get("BENCH_SIZES", "10000,100000").split(",")]
    repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
    files = {n: (script(folder, n, False), script(folder, n, True)) for n in sizes}
    profile = {"id": PROFILE_ID, "name": "Bench script", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
               "port": env("TAZLO_TEST_PG_PORT"), "database": "postgres", "username": "postgres",
               "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True}
    app = Ide(folder=folder)
    app.start()
    out = {"loadAtStart": load(), "repeat": repeat}
    try:
        wait_until(lambda: app.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15, what="the bridge")
        ok, answer = app.invoke("save_connections", {"connections": [profile]})
        assert ok, answer
        app.connect_saved()
        app.keys(["Control", "n"])
        app.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)

        # a first run warms the window's code; it is not counted
        app.auto_commit(True)
        psql("-c", f"truncate {TABLE}")
        app.run_script(f"@{files[sizes[0]][0]}", sizes[0])

        for n in sizes:
            plain, with_commit = files[n]
            for on in (True, False):
                app.auto_commit(on)
                ours, theirs, ours_x, theirs_x = [], [], 0, 0
                for _ in range(repeat):
                    ms, theirs_x = timed_psql(with_commit if not on else plain, not on)
                    theirs.append(ms)
                    psql("-c", f"truncate {TABLE}")
                    before = xacts()
                    ours.append(app.run_script(f"@{with_commit if not on else plain}", n if on else n + 1))
                    ours_x = xacts() - before - 1
                    assert psql("-c", f"select count(*) from {TABLE}") == str(n)
                key = f"{n}:{'autoCommitOn' if on else 'autoCommitOffThenCommit'}"
                out[key] = {"oursMedianMs": round(median(ours)), "peerMedianMs": round(median(theirs)),
                            "peer": "psql -f" if on else "psql -1 -f", "ratio": round(median(ours) / median(theirs), 2),
                            "oursMs": [round(x) for x in ours], "peerMs": [round(x) for x in theirs],
                            "serverTransactions": {"ours": ours_x, "peer": theirs_x}, "load": load()}
                print(f"  {key}: {out[key]['ratio']}x (load {out[key]['load']})", file=sys.stderr, flush=True)

        n = min(sizes)
        psql_ms = median([timed_psql(files[n][0], False)[0] for _ in range(repeat)])
        # the core alone through the bridge
        app.auto_commit(True)
        psql("-c", f"truncate {TABLE}")
        before = xacts()
        core_ms = app.execute_async(
            "const [conn, n, table, done] = arguments; const t0 = performance.now();"
            "(async () => { for (let i = 0; i < n; i++) {"
            "  await window.__tazlo.invoke('execute_worksheet_statement', {connection: conn, sessionId: 'bench-script:core',"
            "    sql: `insert into ${table} values (${i}, 'row ${i}');`, binds: {}, options: {}}); }"
            "  done(performance.now() - t0); })().catch(e => done(-1));",
            profile, n, TABLE)
        core_x = xacts() - before - 1
        # the core's batch alone through the bridge, in the window's batch size and brief form
        psql("-c", f"truncate {TABLE}")
        batch_ms = app.execute_async(
            "const [conn, n, table, done] = arguments; const t0 = performance.now();"
            "(async () => { for (let at = 0; at < n; at += 1000) {"
            "  const statements = []; for (let i = at; i < Math.min(n, at + 1000); i++)"
            "    statements.push({sql: `insert into ${table} values (${i}, 'row ${i}');`});"
            "  await window.__tazlo.invoke('execute_worksheet_batch', {connection: conn, sessionId: 'bench-script:batch',"
            "    statements, options: {}, brief: true}); }"
            "  done(performance.now() - t0); })().catch(e => done(-1));",
            profile, n, TABLE)
        out[f"{n}:coreLoopThroughBridge"] = {"ms": round(core_ms), "ratioToPsql": round(core_ms / psql_ms, 2),
                                            "serverTransactionsPerStatement": round(core_x / n, 3)}
        out[f"{n}:coreBatchThroughBridge"] = {"ms": round(batch_ms), "ratioToPsql": round(batch_ms / psql_ms, 2)}
        out["growth"] = {str(n): {k: out[f"{n}:{k}"]["ratio"] for k in ("autoCommitOn", "autoCommitOffThenCommit")}
                         for n in sizes}
        out["loadAtEnd"] = load()
        print(json.dumps(out, indent=2))
    finally:
        app.stop()
        psql("-c", f"drop table if exists {TABLE}")


if __name__ == "__main__":
    main()
