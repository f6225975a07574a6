"""What the benchmarks share about the fixture cluster: its variables and psql
as the superuser."""
import os
import subprocess
import sys


def env(name):
    v = os.environ.get(name)
    if not v:
        sys.exit(f"{name} is not set: run under scripts/with-fixtures")
    return v


def psql(database, sql=None, stdin=None, out=subprocess.PIPE):
    args = [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
            "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", database]
    if sql:
        args += ["-c", sql]
    return subprocess.run(args, input=stdin, check=True, stdout=out, text=True,
                          env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"))).stdout
