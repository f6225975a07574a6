// The SQL of the pgTAP runner: detection, test functions, runtests.
import { quoteIdentifier } from "../code/identifiers";
import { sqlLiteral } from "../programUnit/sql";

export const PGTAP_SITE = "https://pgtap.org/";
export const NOT_INSTALLED = `pgTAP is not installed in this database. It is the open-source unit testing framework for PostgreSQL: see ${PGTAP_SITE} to install it, then CREATE EXTENSION pgtap.`;

export const DETECT_SQL = "select e.extversion, n.nspname from pg_extension e join pg_namespace n on n.oid = e.extnamespace where e.extname = 'pgtap'";

export const TEST_FUNCTIONS_SQL =
  "select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = :owner and p.proname ~ '^test' and p.pronargs = 0 and p.proretset and p.prorettype = 'text'::regtype order by 1";

/** Every schema holding test functions, with how many. */
export const TEST_SCHEMAS_SQL =
  "select n.nspname, count(*)::text from pg_proc p join pg_namespace n on n.oid = p.pronamespace where p.proname ~ '^test' and p.pronargs = 0 and p.proretset and p.prorettype = 'text'::regtype and n.nspname not in ('pg_catalog', 'information_schema') group by 1 order by 1";

export interface SchemaChoice {
  id: string;
  label: string;
  description: string;
}

/**
 * The schemas to choose among, the current one first; null when there is
 * nothing to choose (no schema but the current one holds tests).
 */
export function schemaChoices(current: string, rows: (string | null)[][]): SchemaChoice[] | null {
  const held = rows.filter((r) => r[0]).map((r) => ({ name: r[0]!, count: Number(r[1] ?? 0) }));
  if (!held.some((h) => h.name !== current)) return null;
  const own = held.find((h) => h.name === current);
  const describe = (n: number) => `${n} test function${n === 1 ? "" : "s"}`;
  return [
    { id: current, label: `${current} (current schema)`, description: describe(own?.count ?? 0) },
    ...held.filter((h) => h.name !== current).map((h) => ({ id: h.name, label: h.name, description: describe(h.count) })),
  ];
}

/** The name as a regular expression that matches it alone. */
export const exactPattern = (name: string) => `^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

export function runSql(pgtapSchema: string, schema: string, fn: string | null): string {
  const call = `${quoteIdentifier(pgtapSchema)}.runtests(${sqlLiteral(schema)}::name${fn === null ? "" : `, ${sqlLiteral(exactPattern(fn))}`})`;
  return `select * from ${call}`;
}

export function skeleton(schema: string, name: string): string {
  const testName = `test_${name}`.slice(0, 63);
  const q = (s: string) => s.replace(/'/g, "''");
  return [
    `-- A pgTAP test of ${schema}.${name}: complete it, run this script, then Tools › Unit Tests › Run Tests.`,
    `CREATE OR REPLACE FUNCTION ${quoteIdentifier(schema)}.${quoteIdentifier(testName)}() RETURNS SETOF text LANGUAGE plpgsql AS $$`,
    "BEGIN",
    "  -- Arrange: the data the test needs (runtests rolls it back after each test function).",
    `  -- Act and assert: call ${schema}.${name} and check what it returns, with is(), ok(), results_eq()...`,
    `  RETURN NEXT has_function('${q(schema)}', '${q(name)}', '${q(name)} exists');`,
    `  RETURN NEXT ok(true, '${q(name)} does what it should');`,
    "END",
    "$$;",
  ].join("\n");
}
