"""Run as Script in the real window against psql, driven by the end-to-end
harness on the fixture cluster, in one run:

- 10,000 INSERTs through Run as Script (an @file of the script, F5) with
  auto-commit on, against `psql -f`; and with auto-commit off ending in
  COMMIT, against `psql -1 -f`.
- Round trips per statement, counted on the server as transactions
  (pg_stat_database xact_commit + xact_rollback of the database).
- The core alone: a loop of execute_worksheet_statement through the page's
  bridge, same statements.
- The core's batch alone through the bridge, in the window's batch size.
- Growth over the sizes of BENCH_SIZES (default 1,000 and 10,000), each
  against `psql -f` of the same file.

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
        self.execute("window.__benchMark = document.querySelector('[data-testid=status-text]').textContent;")
        start = time.perf_counter()
        self.keys(["F5"])
        done = re.compile(r": (\d+) statements? completed in (.+)$|failed")
        status = wait_until(lambda: (lambda s: s if done.search(s) and "Running" not in s else None)(self.status()),
                            600, what="the end of the run", interval=0.05)
        ms = (time.perf_counter() - start) * 1000
        assert f": {n} statement" in status, status
        print(f"  {text}: {ms:.0f} ms", file=sys.stderr, flush=True)
        return ms


def main():
    folder = tempfile.mkdtemp(prefix="tazlo-bench-script-")
    psql("-c", f"drop table if exists {TABLE}; create table {TABLE} (id int, v text)")
    sizes = [int(x) for x in os.environ.get("BENCH_SIZES", "1000,10000").split(",")]
    files = {n: script(folder, n, False) for n in sizes}
    with_commit = script(folder, 10000, True)
    profile = {"id": PROFILE_ID, "name": "Bench script", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
               "port": env("TAZLO_TEST_PG_PORT"), "database": "postgres", "username": "postgres",
               "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True}
    app = Ide(folder=folder)
    app.start()
    try:
        wait_until(lambda: app.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15, what="the bridge")
        ok, answer = app.invoke("save_connections", {"connections": [profile]})
        assert ok, answer
        app.connect_saved()
        app.keys(["Control", "n"])
        app.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)
        out = {}

        psql_on, psql_on_x = timed_psql(files[10000], False)
        psql_off, psql_off_x = timed_psql(with_commit, True)

        psql_at = {n: timed_psql(files[n], False)[0] for n in sizes}
        app.auto_commit(True)
        growth = {}
        for n in sizes:
            psql("-c", f"truncate {TABLE}")
            before = xacts()
            ms = app.run_script(f"@{files[n]}", n)
            growth[n] = (ms, xacts() - before - 1)
        assert psql("-c", f"select count(*) from {TABLE}") == str(sizes[-1])
        ours_on, ours_on_x = growth[10000]

        app.auto_commit(False)
        psql("-c", f"truncate {TABLE}")
        before = xacts()
        ours_off = app.run_script(f"@{with_commit}", 10001)
        ours_off_x = xacts() - before - 1
        assert psql("-c", f"select count(*) from {TABLE}") == "10000"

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
            profile, 10000, TABLE)
        core_x = xacts() - before - 1
        # the core's batch alone through the bridge, in the window's batch size
        psql("-c", f"truncate {TABLE}")
        batch_ms = app.execute_async(
            "const [conn, n, table, done] = arguments; const t0 = performance.now();"
            "(async () => { for (let at = 0; at < n; at += 1000) {"
            "  const statements = []; for (let i = at; i < Math.min(n, at + 1000); i++)"
            "    statements.push({sql: `insert into ${table} values (${i}, 'row ${i}');`, binds: {}, options: {}});"
            "  await window.__tazlo.invoke('execute_worksheet_batch', {connection: conn, sessionId: 'bench-script:batch', statements}); }"
            "  done(performance.now() - t0); })().catch(e => done(-1));",
            profile, 10000, TABLE)
        out = {
            "autoCommitOn": {"oursMs": round(ours_on), "psqlMs": round(psql_on), "ratio": round(ours_on / psql_on, 2),
                             "serverTransactionsPerStatement": {"ours": round(ours_on_x / 10000, 3), "psql": round(psql_on_x / 10000, 3)}},
            "autoCommitOffThenCommit": {"oursMs": round(ours_off), "psqlSingleTransactionMs": round(psql_off),
                                        "ratio": round(ours_off / psql_off, 2),
                                        "serverTransactions": {"ours": ours_off_x, "psql": psql_off_x}},
            "coreLoopThroughBridge": {"ms": round(core_ms), "ratioToPsql": round(core_ms / psql_on, 2),
                                      "serverTransactionsPerStatement": round(core_x / 10000, 3)},
            "coreBatchThroughBridge": {"ms": round(batch_ms), "ratioToPsql": round(batch_ms / psql_on, 2)},
            "growth": {str(n): {"oursMs": round(growth[n][0]), "psqlMs": round(psql_at[n]),
                                "ratio": round(growth[n][0] / psql_at[n], 2)} for n in sizes},
        }
        print(json.dumps(out, indent=2))
    finally:
        app.stop()
        psql("-c", f"drop table if exists {TABLE}")


if __name__ == "__main__":
    main()
