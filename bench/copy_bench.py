#!/usr/bin/env python3
"""COPY export and import through tazlo-call against psql's \\copy, whole
processes side by side in one run, plus peak resident memory per row count.
  scripts/with-fixtures python3 bench/copy_bench.py [build folder] [rounds]
Targets: export (with its sync) <= 1.05x psql + sync; import <= 1.1x psql -1;
memory flat (growth under 20 MB from 100,000 to 1,000,000 rows)."""
import json, os, shutil, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
call = os.path.join(build, "tazlo-call")
env = os.environ
conn = {"id": "bench", "name": "bench", "type": "Basic", "hostname": env["TAZLO_TEST_PG_HOST"],
        "port": env["TAZLO_TEST_PG_PORT"], "username": env["TAZLO_TEST_PG_USER"],
        "password": env["TAZLO_TEST_PG_PASSWORD"], "database": "postgres"}
penv = dict(env, PGHOST=env["TAZLO_TEST_PG_HOST"], PGPORT=env["TAZLO_TEST_PG_PORT"],
            PGUSER=env["TAZLO_TEST_PG_USER"], PGPASSWORD=env["TAZLO_TEST_PG_PASSWORD"], PGDATABASE="postgres",
            PGDATESTYLE="ISO, YMD")
home = tempfile.mkdtemp()
cenv = dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))


def sql(text):
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", text], env=penv, check=True,
                   stdout=subprocess.DEVNULL)


def run(argv, environ):
    """Wall time and peak resident memory (MB) of one process. The memory
    comes from time(1): a child forked from this (large) interpreter would
    report the interpreter's own peak."""
    out = os.path.join(home, "rss")
    t = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, env=environ, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - t
    if p.returncode != 0:
        raise SystemExit(f"failed: {argv[:2]}")
    return wall, int(open(out).read().split()[-1]) / 1024


def make_table(name, rows):
    sql(f"drop table if exists {name}; create table {name} (id int, txt text, ts timestamptz, b bytea);"
        f"insert into {name} select g, case when g % 10 = 0 then null when g % 10 = 1 then '' else "
        f"'text ' || g || E' \"q\", x\\ty Grüße 日本' end, timestamptz '2024-01-01' + g * interval '1 s', "
        f"case when g % 7 = 0 then null else decode(md5(g::text) || '00', 'hex') end "
        f"from generate_series(1, {rows}) g; analyze {name}")


def export_args(table, folder):
    return [call, "copy_export", json.dumps({"connection": conn, "events": 1, "request": {
        "tables": [{"schema": "public", "name": table}], "folder": folder, "overwrite": True,
        "format": {"format": "csv", "header": True}, "jobId": "bench"}})]


def import_args(table, path):
    return [call, "copy_import", json.dumps({"connection": conn, "events": 1, "request": {
        "items": [{"path": path, "table": {"schema": "public", "name": table}}],
        "format": {"format": "csv", "header": True}, "jobId": "bench"}})]


work = tempfile.mkdtemp()
try:
    make_table("bench_t", 1000000)
    sql("drop table if exists bench_in; create table bench_in (like bench_t)")
    folder = os.path.join(work, "ours")
    os.makedirs(folder)
    ours_file = os.path.join(folder, "public.bench_t.csv")
    peer_file = os.path.join(work, "peer.csv")
    peer_export = ["psql", "-X", "-q", "-c", f"\\copy bench_t to '{peer_file}' (format csv, header)"]
    t_ours, t_peer, t_peer_sync = [], [], []
    for _ in range(rounds):
        t_ours.append(run(export_args("bench_t", folder), cenv)[0])
        w, _ = run(peer_export, penv)
        t_peer.append(w)
        t0 = time.perf_counter()
        subprocess.run(["sync", peer_file], check=True)
        t_peer_sync.append(w + time.perf_counter() - t0)
    if subprocess.run(["cmp", "-s", ours_file, peer_file]).returncode != 0:
        raise SystemExit("the export differs from psql's")
    size = os.path.getsize(ours_file)
    e_ours, e_peer, e_sync = (statistics.median(x) for x in (t_ours, t_peer, t_peer_sync))
    print(f"export 1,000,000 rows ({size / 1048576:.1f} MB csv), median of {rounds}:")
    print(f"  copy_export {e_ours:.3f} s; psql \\copy + sync {e_sync:.3f} s: ratio {e_ours / e_sync:.3f} (target <= 1.05)")
    print(f"  psql \\copy without sync {e_peer:.3f} s: ratio {e_ours / e_peer:.3f}")

    peer_import = ["psql", "-X", "-q", "-1", "-c", f"\\copy bench_in from '{ours_file}' (format csv, header)"]
    i_ours, i_peer = [], []
    for _ in range(rounds):
        sql("truncate bench_in")
        i_ours.append(run(import_args("bench_in", ours_file), cenv)[0])
        sql("truncate bench_in")
        i_peer.append(run(peer_import, penv)[0])
    a, b = statistics.median(i_ours), statistics.median(i_peer)
    print(f"import of that file, median of {rounds}:")
    print(f"  copy_import {a:.3f} s; psql -1 \\copy {b:.3f} s: ratio {a / b:.3f} (target <= 1.1)")

    print("peak resident memory of tazlo-call (MB):")
    peaks = {}
    for rows in (100000, 1000000):
        make_table("bench_m", rows)
        sql("drop table if exists bench_m_in; create table bench_m_in (like bench_m)")
        f = os.path.join(work, f"m{rows}")
        os.makedirs(f, exist_ok=True)
        _, ex = run(export_args("bench_m", f), cenv)
        _, im = run(import_args("bench_m_in", os.path.join(f, "public.bench_m.csv")), cenv)
        peaks[rows] = (ex, im)
        print(f"  {rows:>9,} rows: export {ex:.1f}, import {im:.1f}")
    print(f"  growth: export {peaks[1000000][0] - peaks[100000][0]:+.1f} MB, "
          f"import {peaks[1000000][1] - peaks[100000][1]:+.1f} MB (target < 20)")
    sql("drop table bench_t; drop table bench_in; drop table bench_m; drop table bench_m_in")
finally:
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
