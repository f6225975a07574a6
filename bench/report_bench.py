"""Fetch of a 200,000-row report query: the core (tazlo-call fetch_result_rows,
read-only frame, lob previews) against psql's \\copy (...) to stdout csv;
median of five runs taken in turns, each a whole process, with peak resident
memory. Then the interface phases (bench/report_layout_bench.ts) over the
core's answer. Prints JSON. Run through bench/report.sh."""
import json
import os
import statistics
import subprocess
import time

ROWS = 200_000
TABLE = "tazlo_bench_report"
QUERY = f"select region, customer, day, to_char(day, 'YYYY-MM') as month, amount, qty from {TABLE} order by region, customer, id"


def env(name):
    v = os.environ.get(name)
    if not v:
        raise SystemExit(f"Run under scripts/with-fixtures ({name} is not set).")
    return v


def main():
    tmp = env("BENCH_TMP")
    psql_bin = os.path.join(env("TAZLO_TEST_PG_BIN"), "psql")
    conn = ["-X", "-q", "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", "postgres"]
    pw = {"PGPASSWORD": env("TAZLO_TEST_PG_PASSWORD")}
    subprocess.run([psql_bin, *conn, "-c",
                    f"drop table if exists {TABLE}; create table {TABLE} as select g as id, 'region ' || (g % 7) as region,"
                    f" 'customer ' || (g % 1500) as customer, date '2025-01-01' + (g % 730) as day, (g % 1000) * 1.25 as amount,"
                    f" case when g % 11 = 0 then null else g % 40 end as qty from generate_series(1, {ROWS}) g; analyze {TABLE}"],
                   check=True, env=dict(os.environ, **pw), stdout=subprocess.DEVNULL)
    home = os.path.join(tmp, "home")
    os.makedirs(home, exist_ok=True)
    profile = {"id": "bench-report", "name": "bench", "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
               "port": env("TAZLO_TEST_PG_PORT"), "database": "postgres", "username": "postgres",
               "password": env("TAZLO_TEST_PG_PASSWORD"), "sslMode": "disable"}
    args = json.dumps({"connection": profile, "sql": QUERY, "offset": 0, "count": ROWS, "lobMode": "preview"})
    ours_argv = [env("TAZLO_CALL"), "fetch_result_rows", "-"]
    theirs_argv = [psql_bin, *conn, "-c", f"\\copy ({QUERY}) to stdout csv"]
    answer = os.path.join(tmp, "answer.json")
    csv = os.path.join(tmp, "psql.csv")
    call_env = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data")}

    def ours():
        with open(answer, "wb") as out:
            t = time.perf_counter()
            subprocess.run(ours_argv, input=args.encode(), stdout=out, check=True, env=dict(os.environ, **call_env))
            return (time.perf_counter() - t) * 1000

    def theirs():
        with open(csv, "wb") as out:
            t = time.perf_counter()
            subprocess.run(theirs_argv, stdout=out, check=True, env=dict(os.environ, **pw))
            return (time.perf_counter() - t) * 1000

    ours(), theirs()  # warm the cache
    a, b = [], []
    for _ in range(5):
        a.append(ours())
        b.append(theirs())
    with open(answer, encoding="utf-8") as f:
        got = json.load(f)
    assert len(got["rows"]) == ROWS, len(got["rows"])
    # peak memory of each whole process
    with open(os.path.join(tmp, "args.json"), "w") as f:
        f.write(args)
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", f'exec "$0" fetch_result_rows - < {tmp}/args.json > {answer}', env("TAZLO_CALL")],
                       stderr=subprocess.PIPE, check=True, env=dict(os.environ, **call_env))
    ours_mb = int(r.stderr.decode().strip().splitlines()[-1]) / 1024
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *theirs_argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True,
                       env=dict(os.environ, **pw))
    theirs_mb = int(r.stderr.decode().strip().splitlines()[-1]) / 1024
    fetch = {"rows": ROWS, "fetchMs": round(statistics.median(a), 1), "psqlCopyMs": round(statistics.median(b), 1),
             "fetchToPsql": round(statistics.median(a) / statistics.median(b), 2),
             "fetchPeakMB": round(ours_mb, 1), "psqlPeakMB": round(theirs_mb, 1),
             "answerMB": round(os.path.getsize(answer) / 1e6, 1), "csvMB": round(os.path.getsize(csv) / 1e6, 1)}
    node = subprocess.run(["node", "--max-old-space-size=4096", os.path.join(tmp, "layout.mjs"), answer], check=True,
                          stdout=subprocess.PIPE, text=True)
    layout = json.loads(node.stdout.strip().splitlines()[-1])
    subprocess.run([psql_bin, *conn, "-c", f"drop table if exists {TABLE}"], check=True, env=dict(os.environ, **pw), stdout=subprocess.DEVNULL)
    print(json.dumps({"fetch": fetch, "interface": layout}, indent=2))


if __name__ == "__main__":
    main()
