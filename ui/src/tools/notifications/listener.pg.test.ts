// The sending literal read back by the fixture PostgreSQL under both
// settings of standard_conforming_strings. Runs when the fixture servers are up.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { textLiteral } from "./listener";

const pg = process.env.TAZLO_TEST_PG_SOCKET;

function psql(sql: string): string {
  return execFileSync("psql", ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres"], {
    input: sql, env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD, PGOPTIONS: "-c escape_string_warning=off" }, encoding: "utf8",
  });
}

const VALUES = ["plain", "it's", "ends with \\", "\\', 'x') --", "back\\\\slashes\\n", "ünïcödé ✓", "<img src=x onerror=alert(1)>"];

describe.skipIf(!pg)("the sending literal on the fixture server", () => {
  it.each(["on", "off"])("reads back unchanged with standard_conforming_strings %s", (scs) => {
    const sql = `set standard_conforming_strings = ${scs};\n` + VALUES.map((v) => `select encode(convert_to(${textLiteral(v)}, 'UTF8'), 'base64');`).join("\n");
    const got = psql(sql).trim().split("\n").map((b) => Buffer.from(b, "base64").toString("utf8"));
    expect(got).toEqual(VALUES);
  });
});
