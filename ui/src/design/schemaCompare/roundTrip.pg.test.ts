// The strongest check of Schema Compare: compare two versions of a schema,
// run the sync script with psql on the target, compare again. What is left
// is exactly what the script leaves commented out.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clusterReady, core, dumpBody, pgDump, pgDumpWithPrivileges, profile, psql, psqlScript } from "../../catalogue/testCluster";
import { itemKey, type CompareItem } from "./compare";
import { SOURCE, TARGET, ROLES } from "./fixture.pg";
import { buildSyncScript, runComparison, type RunParams } from "./run";
import { TYPE_ORDER } from "./types";

const src = `sc_src_${process.pid}`;
const dst = `sc_dst_${process.pid}`;
const one = `sc_one_${process.pid}`;
const backend = { call: <T,>(c: string, a: Record<string, unknown>) => core<T>(c, a) };
const hooks = { progress: () => {}, stopped: () => false };
const all = [...TYPE_ORDER];

const statuses = (items: CompareItem[]) => Object.fromEntries(items.map((i) => [itemKey(i), i.status]));
const left = (items: CompareItem[]) => Object.fromEntries(items.filter((i) => i.status !== "same").map((i) => [itemKey(i), i.summary]));

function params(source: string, target: string, cross: boolean, db1: string, db2: string): RunParams {
  return {
    connection: profile(db1), source, sourceDatabase: db1, targetConnection: cross ? profile(db2) : null, target, targetDatabase: db2,
    types: all, dataMode: "off", ignoreWhitespace: false,
  };
}

// What the script leaves for the user to decide, by item.
// The enum value (commented DROP/CREATE), the NOT NULL of a column added
// without default (commented SET NOT NULL), the column, index and grant only
// in the target (commented DROP and REVOKE) and the objects only there.
const LEFT_AFTER_SYNC = {
  "TYPE|mood": "Definition differs",
  "TABLE|customer": "1 column only in target, 1 column changed, 1 index only in target, 1 grant only in target",
  "TABLE|old_stuff": "Only in target",
  "FUNCTION|legacy()": "Only in target",
};

async function syncAndCompareAgain(p: RunParams, targetDb: string): Promise<{ before: CompareItem[]; after: CompareItem[]; script: string }> {
  const first = await runComparison(backend, p, hooks);
  const c = first.comparison!;
  const items = c.items.filter((i) => i.status !== "same");
  const made = await buildSyncScript(c, items, first.sourceReader!, first.targetModel!.schemaOwner, hooks, first.targetReader);
  expect(made.unread).toBe(0);
  psqlScript(made.script!, targetDb);
  const again = await runComparison(backend, p, hooks);
  return { before: c.items, after: again.comparison!.items, script: made.script! };
}

describe.skipIf(!clusterReady)("sync script round trip", () => {
  beforeAll(() => {
    psql(ROLES);
    for (const db of [src, dst, one]) psql(`create database ${db}`);
    psqlScript(SOURCE.replace(/\{S\}/g, "app"), src);
    psqlScript(TARGET.replace(/\{S\}/g, "app"), dst);
    psqlScript(SOURCE.replace(/\{S\}/g, "app"), one);
    psqlScript(TARGET.replace(/\{S\}/g, "app2"), one);
  });
  afterAll(() => {
    for (const db of [src, dst, one]) psql(`drop database if exists ${db} with (force)`);
  });

  it("two databases: the script leaves only what it comments out", async () => {
    const { before, after, script } = await syncAndCompareAgain(params("app", "app", true, src, dst), dst);
    expect(statuses(before)).toMatchObject({
      "TYPE|mood": "different", "DOMAIN|pos": "onlySource", "SEQUENCE|counter": "different", "SEQUENCE|orders_id_seq": "onlySource",
      "TABLE|customer": "different", "TABLE|orders": "onlySource", "TABLE|old_stuff": "onlyTarget", "FUNCTION|greet(n text)": "different",
      "FUNCTION|label_of(m mood, x money_t)": "onlySource", "PROCEDURE|reset_counter()": "onlySource", "VIEW|a_summary": "onlySource",
      "VIEW|v_names": "different", "MATERIALIZED VIEW|m_counts": "different", "TRIGGER|customer_trim on customer": "different",
      "PRIVILEGES|Privileges on the schema": "different", "TYPE|money_t": "same", "FUNCTION|touch()": "same",
      // a body is compared as its text, qualified names and all
      "PROCEDURE|restock(n integer)": "different", "TABLE|product": "different", "TABLE|stock_move": "different", "SEQUENCE|tick": "different", "FUNCTION|stock_of(p integer)": "different",
    });
    // the body came over as it was written: it runs whatever the caller's path
    psqlScript("insert into app.product values (1, 0); set search_path = public; call app.restock(2);", dst);
    expect(psql("select stock from app.product", dst)).toEqual(["2"]);
    expect(script).toContain("ALTER TABLE orders ADD FOREIGN KEY (customer_id) REFERENCES customer (id);");
    // what it leaves for the user is listed in its header
    const header = script.slice(0, script.indexOf("\nSET search_path"));
    for (const left of ["ALTER TABLE customer ALTER COLUMN nick SET NOT NULL;", "REVOKE INSERT ON TABLE customer FROM sc_writer;", "ALTER TABLE customer DROP COLUMN legacy;", "DROP INDEX customer_legacy;",
      "DROP TYPE mood;", "DROP TABLE old_stuff;", "DROP FUNCTION legacy();"]) expect(header).toContain(`\n--   ${left}`);
    // changed under the same name: dropped before it is created again
    expect(script.indexOf("\nDROP INDEX product_stock;")).toBeLessThan(script.indexOf("\nCREATE INDEX product_stock "));
    expect(script.indexOf("\nALTER TABLE stock_move DROP CONSTRAINT stock_move_product_fk;")).toBeLessThan(script.indexOf("stock_move_product_fk FOREIGN KEY"));
    expect(script).toContain("ALTER TABLE customer ADD FOREIGN KEY (country) REFERENCES ref.country (code);");
    expect(script).toContain('ALTER TABLE customer ADD UNIQUE ("a,b");');
    expect(script).toContain("-- NOT NULL in app; once every row has a value: ALTER TABLE customer ALTER COLUMN nick SET NOT NULL;");
    expect(script.indexOf("CREATE OR REPLACE VIEW z_base")).toBeLessThan(script.indexOf("CREATE OR REPLACE VIEW a_summary"));
    expect(left(after)).toEqual(LEFT_AFTER_SYNC);
  });

  it.each([
    ["without privileges", (db: string) => pgDump(db, ["-n", "app"])],
    ["with privileges", (db: string) => pgDumpWithPrivileges(db, ["-n", "app"])],
  ])("after the sync the two dumps differ only in what is listed, %s", (_, dump) => {
    const lines = (db: string) => new Set(dumpBody(dump(db)).split("\n"));
    const a = lines(src);
    const b = lines(dst);
    const onlyA = [...a].filter((l) => !b.has(l));
    const onlyB = [...b].filter((l) => !a.has(l));
    // Each line is one of: the enum value the script leaves commented, the
    // NOT NULL it leaves commented, what is only in the target and the grant
    // only there (its REVOKE left commented).
    const explained = [
      /^\s+'(ok|happy)',?$/, /^\s+nick text( NOT NULL)?,$/, /legacy/, /^CREATE TABLE app\.old_stuff \($/, /^\s+id integer$/,
      /^\s+AS \$\$select 1\$\$;$/, /^GRANT INSERT ON TABLE app\.customer TO sc_writer;$/,
    ];
    for (const l of [...onlyA, ...onlyB]) expect(explained.some((re) => re.test(l)), l).toBe(true);
  });

  it("one database: app against app2", async () => {
    const { after } = await syncAndCompareAgain(params("app", "app2", false, one, one), one);
    expect(left(after)).toEqual(LEFT_AFTER_SYNC);
  });
});
