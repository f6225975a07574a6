// Prints the part queries of an Object Search as the window plans them, with
// their binds written as literals, for psql to run the same work in turn.
//   node search_object_parts.mjs SCHEMA TEXT SEARCH_IN LIMIT
import { Binds } from "../ui/src/search/matching";
import { planParts } from "../ui/src/search/objectSearch";
import { blankObjectCriteria, normalised } from "../ui/src/search/store";

void Binds;
const [schema, text, searchIn = "both", limit = "1000"] = process.argv.slice(2);
const criteria = normalised({ ...blankObjectCriteria(), schema, text, searchIn: searchIn as "both" });
const literal = (v: string) => `'${v.replace(/'/g, "''")}'`;
const queries: { label: string; sql: string }[] = [];
let label = "";
const out = { collected: new Map(), excludedKeys: new Set<string>(), truncated: false, linesCollected: 0, cancelled: () => false };
const parts = planParts({ criteria, scope: { schema, excluded: [] }, limit: Number(limit) }, async (sql, binds) => {
  queries.push({ label, sql: sql.replace(/:([A-Z]\d+)\b/g, (m, name: string) => (name in binds ? literal(binds[name]) : m)) });
  return [];
}, out);
for (const p of parts) {
  label = p.label;
  await p.run();
}
process.stdout.write(JSON.stringify(queries));
