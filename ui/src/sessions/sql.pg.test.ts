// The Session Manager's texts on the fixture server: the listing, the
// locks and the progress statements run as written, and a blocked psql
// session shows with its blocker. Runs when the fixture servers are up.
import { execFileSync, spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import { sessionsOf, waitChainHeads, withHint } from "./model";
import { LOCKS_SQL, PROGRESS_SQL, SESSIONS_SQL, signalSql, splitStatements } from "./sql";
import { until } from "../testing/waits";

const pg = process.env.TAZLO_TEST_PG_SOCKET;
const args = ["-X", "-q", "-h", pg ?? "", "-p", process.env.TAZLO_TEST_PG_PORT ?? "", "-U", "postgres", "-d", "postgres"];
const env = { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD };

function psql(sql: string): string {
  return execFileSync("psql", [...args, "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1"], { input: sql, env, encoding: "utf8" });
}

/** Rows of a query as the query runner reads them (column names kept). */
function rows(sql: string): { columns: string[]; rows: string[][] } {
  const out = execFileSync("psql", [...args, "-A", "-F", "\t", "-P", "footer=off", "-v", "ON_ERROR_STOP=1"], { input: sql, env, encoding: "utf8" });
  const lines = out.split("\n").filter((l) => l !== "");
  return { columns: lines[0].split("\t"), rows: lines.slice(1).map((l) => l.split("\t")) };
}

describe.skipIf(!pg)("session texts on the fixture server", () => {
  it("a plain role's refused signal gets the pg_signal_backend hint", async () => {
    psql("drop role if exists sm_pg_plain; create role sm_pg_plain login password 'plain-pw';");
    const other = spawn("psql", args, { env: { ...env, PGAPPNAME: "sm-pg-other" }, stdio: ["pipe", "ignore", "ignore"] });
    other.stdin.write("select pg_sleep(30);\n");
    await until(() => psql("select count(*) from pg_stat_activity where application_name = 'sm-pg-other'").trim() === "1", 4000, "the other session");
    try {
      const run = () =>
        execFileSync("psql", ["-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "sm_pg_plain", "-d", "postgres",
          "-c", "select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'sm-pg-other'"], { env: { ...process.env, PGPASSWORD: "plain-pw" }, encoding: "utf8", stdio: "pipe" });
      let message = "";
      try {
        run();
      } catch (e) {
        message = String((e as { stderr?: string }).stderr ?? e);
      }
      expect(message).toMatch(/permission denied|must be a/);
      expect(withHint(message)).toContain("a member of pg_signal_backend or a superuser");
    } finally {
      other.kill();
      psql("drop role if exists sm_pg_plain;");
    }
  });

  it("lists a psql session waiting for another, with its blocker as the head of the chain", async () => {
    psql("drop table if exists sm_pg_chain; create table sm_pg_chain (id int primary key); insert into sm_pg_chain values (1);");
    const a = spawn("psql", args, { env: { ...env, PGAPPNAME: "sm-pg-a" }, stdio: ["pipe", "ignore", "ignore"] });
    a.stdin.write("begin;\nlock table sm_pg_chain in access exclusive mode;\n");
    await until(
      () => psql("select count(*) from pg_locks l join pg_stat_activity s using (pid) where s.application_name = 'sm-pg-a' and l.relation = 'sm_pg_chain'::regclass and l.granted").trim() === "1",
      4000,
      "session A's lock",
    );
    const b = spawn("psql", args, { env: { ...env, PGAPPNAME: "sm-pg-b" }, stdio: ["pipe", "ignore", "ignore"] });
    b.stdin.write("select count(*) from sm_pg_chain;\n");
    try {
      const list = await until(
        () => {
          const l = sessionsOf(rows(SESSIONS_SQL));
          return l.find((s) => s.applicationName === "sm-pg-b")?.blockedBy.length ? l : null;
        },
        4000,
        "session B to wait for A",
      );
      const sa = list.find((s) => s.applicationName === "sm-pg-a")!;
      const sb = list.find((s) => s.applicationName === "sm-pg-b")!;
      expect(sb.blockedBy).toEqual([sa.pid]);
      expect(sa.state).toBe("idle in transaction");
      expect(sb.waitEventType).toBe("Lock");
      expect(waitChainHeads(sb, list)).toEqual([sa.pid]);
      expect(sb.backendStart).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

      const locks = rows(LOCKS_SQL.replace(":pid", `'${sb.pid}'`));
      expect(locks.columns).toEqual(["status", "lock_type", "mode", "relation", "page", "tuple", "transaction_id", "virtual_transaction", "advisory_key"]);
      expect(locks.rows[0].slice(0, 4)).toEqual(["Waiting", "relation", "AccessShareLock", "sm_pg_chain"]);

      for (const sql of splitStatements(PROGRESS_SQL)) expect(rows(sql.replace(":pid", `'${sb.pid}'`)).columns).toEqual(["operation", "phase", "relation", "done", "total", "unit"]);

      // a wrong start time reaches nothing; the listed one ends A
      const wrong = signalSql("terminate", sa.pid).replace(":started", "'2000-01-01 00:00:00'");
      expect(psql(`${wrong};`).trim()).toBe("");
      expect(psql(`${signalSql("terminate", sa.pid).replace(":started", `'${sa.backendStart}'`)};`).trim()).toBe("t");
      await until(() => psql(`select count(*) from pg_stat_activity where pid = ${sa.pid}`).trim() === "0", 4000, "session A to end");
    } finally {
      a.kill();
      b.kill();
      psql("drop table if exists sm_pg_chain;");
    }
  });
});
