"""What the end-to-end tests share about the fixture cluster: its variables,
SQL as the superuser, and a saved connection profile written by the program."""
import os
import subprocess
import unittest

from webdriver import wait_until


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run under scripts/with-fixtures")
    return value


def psql(sql, database="postgres"):
    return subprocess.run(
        [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
         "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", database,
         "-c", sql],
        check=True, capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")),
    ).stdout.strip()


def save_profile(app_class, folder, profile_id, name, database="postgres", more=()):
    """Starts the program in the folder once and has it save a Basic profile
    of the fixture cluster, password in the keyring (and the profiles of
    `more` after it)."""
    first = app_class(folder=folder)
    first.start()
    try:
        wait_until(lambda: first.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15,
                   what="the command bridge")
        profile = {"id": profile_id, "name": name, "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                   "port": env("TAZLO_TEST_PG_PORT"), "database": database, "username": "postgres",
                   "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True}
        ok, answer = first.invoke("save_connections", {"connections": [profile, *more]})
        assert ok, answer
    finally:
        first.stop(keep=True)
