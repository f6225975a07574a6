// The published client library talks to the real executable over stdio:
// each tool is listed and called, and the answers pass its own checks.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const app = process.env.TAZLO_APP ?? path.resolve("../../build/tazlo-community");
const env = process.env;
const skip = !env.TAZLO_TEST_PG_PORT && "needs the fixture servers (scripts/with-fixtures)";

function settings() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tazlo-mcp-"));
  const folder = path.join(home, "data", "com.halvane.tazlocommunity", "tazlo", "config");
  fs.mkdirSync(folder, { recursive: true });
  const profile = {
    id: "sdk", name: "SDK Test", type: "Basic", username: "postgres", savePassword: false,
    hostname: env.TAZLO_TEST_PG_HOST, port: env.TAZLO_TEST_PG_PORT, sidOrService: null, tnsAlias: null,
    ldapServer: null, ldapContext: null, ldapDbService: null, jarLocation: null, customJdbc: null,
    database: "postgres",
  };
  fs.writeFileSync(path.join(folder, "connections.json"), JSON.stringify([profile]));
  // Not in the keyring: PostgreSQL's password file has it.
  fs.writeFileSync(path.join(home, ".pgpass"), `*:*:*:postgres:${env.TAZLO_TEST_PG_PASSWORD}\n`, { mode: 0o600 });
  return home;
}

test("the SDK client lists and calls every tool", { skip }, async () => {
  const home = settings();
  // The transport passes only a few variables (HOME, PATH, ...), never a session bus.
  const transport = new StdioClientTransport({
    command: app, args: ["--mcp", "SDK Test"], env: { HOME: home, PATH: env.PATH, XDG_DATA_HOME: path.join(home, "data") },
  });
  const client = new Client({ name: "tazlo-test", version: "1.0.0" });
  await client.connect(transport);
  try {
    assert.equal(client.getServerVersion().name, "tazlo-sdk-test");
    assert.equal(client.getServerVersion().version, "26.1.2");
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name),
      ["list_schemas", "list_tables", "describe_table", "run_query", "explain_query"]);
    const call = async (name, args) => {
      const r = await client.callTool({ name, arguments: args });
      return [r.content[0].text, r.isError];
    };
    assert.deepEqual(await call("run_query", { sql: "select 1 as one" }), ["one\n1", false]);
    assert.match((await call("list_schemas", {}))[0], /^schema\towner\tcomment\n/);
    assert.match((await call("list_tables", { schema: "pg_catalog" }))[0], /\npg_class\ttable\t/);
    assert.match((await call("describe_table", { schema: "pg_catalog", table: "pg_am" }))[0],
      /^Columns of pg_catalog\.pg_am:\ncolumn\ttype/);
    assert.match((await call("explain_query", { sql: "select * from pg_class" }))[0], /Seq Scan on pg_class/);
    assert.deepEqual(await call("run_query", {}), ["run_query needs sql.", true]);
    const [refused, isError] = await call("run_query", { sql: "delete from pg_class" });
    assert.equal(isError, true);
    assert.match(refused, /^Only one read-only query/);
    await client.ping();
  } finally {
    await client.close();
  }
});
