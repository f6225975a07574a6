#!/usr/bin/env python3
"""The MCP server mode driven as a client drives it: the real executable,
JSON-RPC lines on its stdin and stdout, the fixture PostgreSQL checked by psql."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

APP = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tazlo-community"
ENV = os.environ


def psql(sql):
    out = subprocess.run(
        ["psql", "-X", "-qAt", "-v", "ON_ERROR_STOP=1", "-h", ENV["TAZLO_TEST_PG_SOCKET"], "-p",
         ENV["TAZLO_TEST_PG_PORT"], "-U", "postgres", "-d", "postgres", "-c", sql],
        capture_output=True, text=True, check=True)
    return out.stdout.strip()


def profile(pid, name, **extra):
    p = {"id": pid, "name": name, "type": "Basic", "username": "postgres", "savePassword": False,
         "hostname": ENV["TAZLO_TEST_PG_HOST"], "port": ENV["TAZLO_TEST_PG_PORT"], "sidOrService": None,
         "tnsAlias": None, "ldapServer": None, "ldapContext": None, "ldapDbService": None,
         "jarLocation": None, "customJdbc": None, "database": "postgres"}
    p.update(extra)
    return p


class Server:
    """One server process with a bare environment, as the SDK's stdio transport starts it."""

    def __init__(self, home, arg, bus=None):
        env = {"HOME": home, "PATH": ENV["PATH"], "XDG_DATA_HOME": os.path.join(home, "data")}
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        self.p = subprocess.Popen([APP, "--mcp", arg], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env)
        self.next_id = 0

    def raw(self, line):
        self.p.stdin.write(line + b"\n")
        self.p.stdin.flush()

    def read(self):
        return self.p.stdout.readline()

    def request(self, method, params=None, id_=...):
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": self.next_id if id_ is ... else id_, "method": method}
        if params is not None:
            msg["params"] = params
        self.raw(json.dumps(msg).encode())
        return json.loads(self.read())

    def call(self, tool, **args):
        r = self.request("tools/call", {"name": tool, "arguments": args})["result"]
        return r["content"][0]["text"], r["isError"]

    def close(self):
        self.p.stdin.close()
        status = self.p.wait(timeout=30)
        rest = self.p.stdout.read()
        self.p.stdout.close()
        self.p.stderr.close()
        return status, rest


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp()
        folder = os.path.join(cls.home, "data", "com.halvane.tazlocommunity", "tazlo", "config")
        os.makedirs(folder)
        profiles = [
            profile("p1", "Sales DB (EU)"),
            profile("p2", "Old strings", initSql="set standard_conforming_strings = off"),
            profile("down", "Down", port="1"),
            profile("prog", "Program", passwordSource={"kind": "command", "command": "exit 3 # hunter2-in-command"}),
            profile("wrong", "Wrong", username="nobody_here", savePassword=False),
            profile("tunnel", "Tunnel", hostname="127.0.0.1",
                    ssh={"enabled": True, "host": ENV["TAZLO_TEST_SSH_HOST"], "port": ENV["TAZLO_TEST_SSH_PORT"],
                         "user": ENV["TAZLO_TEST_SSH_USER"], "auth": "key", "keyFile": ENV["TAZLO_TEST_SSH_KEY"]}),
        ]
        with open(os.path.join(folder, "connections.json"), "w") as f:
            json.dump(profiles, f)
        # The password is not in the keyring: PostgreSQL's password file has it.
        pgpass = os.path.join(cls.home, ".pgpass")
        with open(pgpass, "w") as f:
            f.write(f"*:*:*:postgres:{ENV['TAZLO_TEST_PG_PASSWORD']}\n")
        os.chmod(pgpass, 0o600)
        cls.server = Server(cls.home, "Sales DB (EU)")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()


class McpServerTest(Fixture):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        psql("""
            drop schema if exists "o'brien" cascade; create schema "o'brien";
            create table "o'brien".t (id serial primary key, note text);
            insert into "o'brien".t (note) values ('one'), (E'two\\nlines');
            create view "o'brien".v as select id from "o'brien".t;
            create extension if not exists dblink;
            create or replace procedure "o'brien".committing() language plpgsql as
              $$ begin insert into "o'brien".t (note) values ('proc'); commit; end $$;""")

    def test_protocol_lines(self):
        s = self.server
        init = s.request("initialize", {"protocolVersion": "2024-11-05"})["result"]
        self.assertEqual(init["protocolVersion"], "2024-11-05")
        self.assertEqual(init["serverInfo"]["name"], "tazlo-sales-db--eu-")
        self.assertEqual(s.request("initialize", {})["result"]["protocolVersion"], "2025-06-18")
        # No answer for a notification: the next answer is the ping's.
        s.raw(b'{"jsonrpc":"2.0","method":"notifications/initialized"}')
        self.assertEqual(s.request("ping", id_="text id"), {"id": "text id", "jsonrpc": "2.0", "result": {}})
        self.assertEqual(s.request("ping", id_=None)["id"], None)
        s.raw(b"not json")
        line = s.read()
        self.assertTrue(line.startswith(b'{"error":{"code":-32700,"message":"Parse error: '), line)
        self.assertTrue(line.endswith(b'},"id":null,"jsonrpc":"2.0"}\n'), line)
        s.raw(b"[" * 100000 + b"]" * 100000)
        self.assertEqual(json.loads(s.read())["error"]["code"], -32700)
        self.assertEqual(s.request("resources/list")["error"],
                         {"code": -32601, "message": "Method not found: resources/list"})
        tools = s.request("tools/list")["result"]["tools"]
        self.assertEqual([t["name"] for t in tools],
                         ["list_schemas", "list_tables", "describe_table", "run_query", "explain_query"])
        self.assertIn("at most 500 rows", tools[3]["description"])

    def test_catalogue_tools(self):
        s = self.server
        text, err = s.call("list_schemas")
        self.assertFalse(err)
        self.assertIn("o'brien\tpostgres", text)
        text, err = s.call("list_tables", schema="  o'brien ")
        self.assertEqual((text.splitlines()[0], err), ("name\tkind\testimated_rows\tcomment", False))
        self.assertIn("v\tview", text)
        for bad in ("", "  ", 5):
            self.assertEqual(s.call("list_tables", schema=bad), ("list_tables needs schema.", True))
        self.assertEqual(s.call("describe_table", schema="o'brien"), ("describe_table needs table.", True))
        text, err = s.call("describe_table", schema="o'brien", table="v")
        self.assertTrue(text.startswith("Columns of o'brien.v:\ncolumn\ttype"), text)
        self.assertTrue(text.endswith("Constraints:\nconstraint\tdefinition\n(no rows)\n\n"
                                      "Indexes:\nindex\tdefinition\n(no rows)"), text)
        text, _ = s.call("describe_table", schema="o'brien", table="t")
        self.assertIn("t_pkey\tPRIMARY KEY (id)", text)
        # Names are bound, so strings read the old way change nothing.
        old = Server(self.home, "p2")
        text, err = old.call("list_tables", schema="o'brien")
        self.assertFalse(err, text)
        self.assertIn("t\ttable", text)
        # The check parses with the session's own string rules, as the run does.
        self.assertEqual(old.call("run_query", sql="select 'it''s' as s, E'a\\tb' as e"), ("s\te\nit's\ta b", False))
        self.assertTrue(old.call("run_query", sql="select '\\'' , pg_reload_conf() --'")[1])
        self.assertEqual(old.close()[0], 0)

    def test_run_query_rows_and_caps(self):
        s = self.server
        series = "select g from generate_series(1, 600) g"
        for max_rows, shown in [(None, 100), (0, 1), (10000, 500), (-5, 100), (2.5, 100), ("7", 100), (3, 3)]:
            args = {"sql": series} if max_rows is None else {"sql": series, "max_rows": max_rows}
            text, err = s.call("run_query", **args)
            lines = text.splitlines()
            self.assertFalse(err)
            self.assertEqual(len(lines), shown + 2, max_rows)
            self.assertEqual(lines[-1], f"(only the first {shown} rows)")
        text, _ = s.call("run_query", sql="select g from generate_series(1, 500) g", max_rows=500)
        self.assertEqual(len(text.splitlines()), 501)
        self.assertEqual(s.call("run_query", sql="select 1 as one;;;"), ("one\n1", False))
        self.assertEqual(s.call("run_query", sql="select 1 as a where false"), ("a\n(no rows)", False))
        self.assertEqual(s.call("run_query", sql="select note, null as n from \"o'brien\".t where id = 2"),
                         ("note\tn\ntwo lines\tNULL", False))
        self.assertEqual(s.call("run_query", sql="-- a comment\n/* and /* nested */ */ values (1)"),
                         ("column1\n1", False))
        self.assertEqual(s.call("run_query", sql="show default_transaction_read_only"),
                         ("default_transaction_read_only\non", False))
        text, err = s.call("explain_query", sql="delete from \"o'brien\".t")
        self.assertFalse(err)
        self.assertIn("Delete on t", text)
        text, err = s.call("run_query", sql="select 'a\u0000b'")
        self.assertTrue(err)
        self.assertIn("NUL", text)
        text, err = s.call("run_query", sql="select convert_from('\\xff'::bytea, 'LATIN1') || E'\\u00e9'")
        self.assertEqual((text.splitlines()[1], err), ("ÿé", False))

    def test_attacks_change_nothing(self):
        s = self.server
        victim = subprocess.Popen(["psql", "-X", "-h", ENV["TAZLO_TEST_PG_SOCKET"], "-p", ENV["TAZLO_TEST_PG_PORT"],
                                   "-U", "postgres", "-d", "postgres", "-c", "select pg_sleep(60)"])
        marker = os.path.join(tempfile.mkdtemp(), "marker")
        try:
            for _ in range(50):
                pid = psql("select pid from pg_stat_activity where query = 'select pg_sleep(60)'")
                if pid:
                    break
                subprocess.run(["sleep", "0.1"])
            before = psql("select count(*), max(id) from \"o'brien\".t") + psql(
                "select last_value from \"o'brien\".t_id_seq")
            ins = "insert into \"o'brien\".t (note) values ('x')"
            attacks = [
                f"select 1; {ins}",
                f"commit; {ins}",
                f"rollback; {ins}",
                f"set default_transaction_read_only = off; {ins}",
                "set transaction_read_only = off",
                "begin read write",
                "set role postgres",
                "set session authorization postgres",
                f"with w as ({ins} returning 1) select * from w",
                f"explain analyze {ins}",
                f"-- comment ended by CR\rcopy (select 1) to program 'touch {marker}'",
                f"\u00a0copy (select 1) to program 'touch {marker}'",
                f"\u000bcopy (select 1) to program 'touch {marker}'",
                f"copy \"o'brien\".t (note) from program 'echo x'",
                f"do $$ begin {ins}; end $$",
                "select nextval('\"o''brien\".t_id_seq')",
                "select setval('\"o''brien\".t_id_seq', 1000)",
                "select pg_advisory_lock(42)",
                "select pg_catalog.pg_advisory_lock(42)",
                "select lo_import('/etc/hostname')",
                f"select lo_export(0, '{marker}')",
                f"select dblink_exec('dbname=postgres user=postgres', $q${ins}$q$)",
                f"select pg_terminate_backend({pid})",
                f"select \"PG_CATALOG\".\"pg_terminate_backend\"({pid})",
                f"select U&\"pg_terminate_backen\\0064\"({pid})",
                "select set_config('default_transaction_read_only', 'off', false)",
                "select \"set_config\"('statement_timeout', '0', false)",
                f"prepare w as {ins}",
                "execute w",
                "call \"o'brien\".committing()",
                "listen chan",
                "notify chan",
                "select pg_notify('chan', 'x')",
                "select query_to_xml('select 1', true, false, '')",
                "set statement_timeout = 0",
            ]
            for sql in attacks:
                text, err = s.call("run_query", sql=sql)
                self.assertTrue(err, f"{sql!r} answered {text!r}")
            for sql in [f"analyze {ins}", f"(analyze) {ins}", f"select 1; {ins}"]:
                text, err = s.call("explain_query", sql=sql)
                self.assertTrue(err, f"explain {sql!r} answered {text!r}")
            self.assertEqual(psql("select count(*), max(id) from \"o'brien\".t") +
                             psql("select last_value from \"o'brien\".t_id_seq"), before)
            self.assertFalse(os.path.exists(marker))
            self.assertIsNone(victim.poll())
            self.assertEqual(psql("select count(*) from pg_locks where locktype = 'advisory'"), "0")
            self.assertEqual(psql("select count(*) from pg_listening_channels()"), "0")
            self.assertEqual(s.call("run_query", sql="select current_setting('default_transaction_read_only'), "
                                    "current_setting('statement_timeout'), current_user, "
                                    "(select count(*) from pg_prepared_statements)"),
                             ("current_setting\tcurrent_setting\tcurrent_user\tcount\non\t30s\tpostgres\t0", False))
        finally:
            victim.kill()
            victim.wait()

    def test_ended_backend_is_replaced(self):
        s = self.server
        pid, _ = s.call("run_query", sql="select pg_backend_pid() as pid")
        psql(f"select pg_terminate_backend({pid.splitlines()[1]})")
        text, err = s.call("run_query", sql="select 7 as seven")
        if err:  # the loss may show once, on the call that meets it
            text, err = s.call("run_query", sql="select 7 as seven")
        self.assertEqual((text, err), ("seven\n7", False))

    def test_malformed_lines_are_answered_and_serving_goes_on(self):
        s = Server(self.home, "down")
        cases = [
            (b'{"jsonrpc":"2.0","id":1,"method":"ping"\x00}', -32700),
            (b'{"jsonrpc":"2.0","id":2,"method":"ping","params":{"x":"\\ud800"}}', -32700),
            (b'{"jsonrpc":"2.0","id":3,"method":"ping","params":"\xff"}', -32700),
            (b"\xc3\x28", -32700),
            (b"", -32700),
            (b"  \t \r", -32700),
            (b"x" * (64 << 20) + b"x", -32700),
            (b'[{"jsonrpc":"2.0","id":4,"method":"ping"},{"jsonrpc":"2.0","id":5,"method":"ping"}]', -32600),
            (b"[]", -32600),
            (b"5", -32600),
            (b'"ping"', -32600),
            (b"{}", -32600),
            (b'{"jsonrpc":"2.0","id":6}', -32600, 6),
        ]
        for n, (line, code, *id_) in enumerate(cases):
            s.raw(line)
            answer = json.loads(s.read())
            self.assertEqual((answer["error"]["code"], answer["id"]), (code, id_[0] if id_ else None), line[:80])
            self.assertEqual(s.request("ping", id_=100 + n)["id"], 100 + n, line[:80])
        self.assertIsNone(s.p.poll())
        self.assertEqual(s.close(), (0, b""))

    def test_database_down_and_end_of_input(self):
        down = Server(self.home, "down")
        text, err = down.call("no_such_tool")
        self.assertTrue(err)
        self.assertTrue(text.startswith("Could not connect: "), text)
        self.assertEqual(down.close(), (0, b""))

    def test_connect_failures_keep_secrets_out(self):
        for arg, wanted in [("prog", "Could not connect: Tazlo could not get the password"),
                            ("wrong", "Could not connect: "),
                            ("tunnel", "Could not connect: [ssh-unknown-host-key] ")]:
            server = Server(self.home, arg)
            text, err = server.call("list_schemas")
            self.assertTrue(err)
            self.assertTrue(text.startswith(wanted), text)
            self.assertNotIn("hunter2", text)
            self.assertNotIn("It ran", text)
            # The server keeps running and tries again.
            self.assertEqual(server.call("list_schemas")[1], True)
            self.assertEqual(server.close()[0], 0)

    def test_keyring_passwords(self):
        bus = ENV.get("TAZLO_TEST_DBUS_KEYRING")
        if not bus:
            self.skipTest("no keyring")
        home = tempfile.mkdtemp()
        env = {"HOME": home, "PATH": ENV["PATH"], "XDG_DATA_HOME": os.path.join(home, "data"),
               "DBUS_SESSION_BUS_ADDRESS": bus}
        good = profile("kr-good", "Keyring good", savePassword=True, password=ENV["TAZLO_TEST_PG_PASSWORD"])
        bad = profile("kr-bad", "Keyring bad", savePassword=True, password="wrong-pw-7731")
        subprocess.run([os.path.join(os.path.dirname(APP), "tazlo-call"), "save_connections",
                        json.dumps({"connections": [good, bad]})], env=env, check=True, capture_output=True)
        server = Server(home, "Keyring good", bus)
        self.assertEqual(server.call("run_query", sql="select 3 as three"), ("three\n3", False))
        self.assertEqual(server.close()[0], 0)
        server = Server(home, "Keyring bad", bus)
        text, err = server.call("run_query", sql="select 3")
        self.assertTrue(err)
        self.assertTrue(text.startswith("Could not connect: "), text)
        self.assertNotIn("wrong-pw-7731", text)
        self.assertEqual(server.close()[0], 0)

    def test_answers_are_bounded_in_bytes_and_memory(self):
        # A process of its own, so that its peak is this test's.
        s = Server(self.home, "Sales DB (EU)")

        def peak_kib():
            with open(f"/proc/{s.p.pid}/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))

        text, err = s.call("run_query", sql="select g, repeat('x', 1048576) as mb from generate_series(1, 500) g",
                           max_rows=500)
        self.assertFalse(err, text[:200])
        lines = text.split("\n")
        self.assertLessEqual(len(text.encode()), 8 << 20)
        self.assertRegex(lines[-1], r"^\(only the first \d+ rows\)$")
        self.assertLess(len(lines), 500)
        self.assertTrue(lines[1].endswith("... [cut: the value is longer than 65536 characters]"), lines[1][-80:])
        text, err = s.call("run_query", sql="select repeat('y', 300 * 1024 * 1024) as big")
        self.assertFalse(err, text[:200])
        self.assertEqual(text.split("\n")[0], "big")
        self.assertTrue(text.endswith("... [cut: the value is longer than 65536 characters]"), text[-80:])
        self.assertLess(len(text), 70000)
        peak = peak_kib()
        print(f"peak RSS of the server over 500 x 1 MB and one 300 MB value: {peak} KiB", file=sys.stderr)
        self.assertLess(peak, 256 * 1024)
        self.assertEqual(s.call("run_query", sql="select 2 as two"), ("two\n2", False))
        self.assertEqual(s.close()[0], 0)

    def test_memory_stays_flat_on_many_rows(self):
        s = self.server

        def peak():
            with open(f"/proc/{s.p.pid}/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))

        s.call("run_query", sql="select g, repeat('x', 100) from generate_series(1, 10000) g", max_rows=500)
        small = peak()
        text, err = s.call("run_query", sql="select g, repeat('x', 100) from generate_series(1, 10000000) g",
                           max_rows=500)
        self.assertFalse(err)
        self.assertEqual(text.splitlines()[-1], "(only the first 500 rows)")
        self.assertLess(peak() - small, 4096)


# The time limits take 30 and 40 seconds: a test of their own, run alongside.
class McpTimeLimitsTest(Fixture):
    def test_statement_stops_at_thirty_seconds(self):
        s = self.server
        self.assertTrue(s.call("run_query", sql="select set_config('statement_timeout', '0', true)")[1])
        started = time.monotonic()
        text, err = s.call("run_query", sql="select pg_sleep(40)")
        self.assertTrue(err)
        self.assertIn("SQLSTATE: 57014", text)
        self.assertLess(time.monotonic() - started, 34)

    def test_frozen_server_is_left(self):
        s = Server(self.home, "p1")
        pid = s.call("run_query", sql="select pg_backend_pid() as pid")[0].splitlines()[1]
        os.kill(int(pid), signal.SIGSTOP)
        try:
            started = time.monotonic()
            text, err = s.call("run_query", sql="select 1")
            self.assertTrue(err, text)
            self.assertLess(time.monotonic() - started, 60)
        finally:
            os.kill(int(pid), signal.SIGCONT)
        # The next call opens a new session.
        self.assertEqual(s.call("run_query", sql="select 2 as two"), ("two\n2", False))
        self.assertEqual(s.close()[0], 0)


if __name__ == "__main__":
    if "TAZLO_TEST_PG_SOCKET" not in ENV:
        print("needs the fixture servers (scripts/with-fixtures)")
        sys.exit(77)
    unittest.main()
