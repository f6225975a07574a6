// Which Object Browser groups a change can alter, so only those are read again.
import { statementsOf, wordsOf } from "../code/sqlText";
import type { GroupId } from "./objectTypes";

/** A table's change reaches its indexes, constraints, triggers and serial sequences too. */
const OF_TABLE: GroupId[] = ["tables", "indexes", "constraints", "triggers", "sequences"];

/** The groups to read again after a change to an object of a group. */
export function groupsAfterChange(group: GroupId): GroupId[] {
  if (group === "tables") return OF_TABLE;
  if (group === "materializedViews") return ["materializedViews", "indexes"];
  if (group === "users" || group === "roles") return ["users", "roles"];
  return [group];
}

// The object word (or two or three) after CREATE / ALTER / DROP / COMMENT ON.
const OBJECT_WORDS: [string[], GroupId[]][] = [
  [["FOREIGN", "DATA", "WRAPPER"], ["foreignDataWrappers"]],
  [["FOREIGN", "TABLE"], ["foreignTables"]],
  [["MATERIALIZED", "VIEW"], groupsAfterChange("materializedViews")],
  [["EVENT", "TRIGGER"], ["eventTriggers"]],
  [["TEXT", "SEARCH", "CONFIGURATION"], ["textSearchConfigurations"]],
  [["TEXT", "SEARCH", "DICTIONARY"], ["textSearchDictionaries"]],
  [["TABLE"], OF_TABLE],
  [["VIEW"], ["views"]],
  [["INDEX"], ["indexes"]],
  [["SEQUENCE"], ["sequences"]],
  [["FUNCTION"], ["functions"]],
  [["PROCEDURE"], ["procedures"]],
  [["ROUTINE"], ["functions", "procedures"]],
  [["AGGREGATE"], ["aggregates"]],
  [["TRIGGER"], ["triggers"]],
  [["TYPE"], ["types"]],
  [["DOMAIN"], ["types"]],
  [["OPERATOR"], ["operators"]],
  [["RULE"], ["rules"]],
  [["COLLATION"], ["collations"]],
  [["SCHEMA"], ["schemas"]],
  [["DATABASE"], ["databases"]],
  [["PUBLICATION"], ["publications"]],
  [["SUBSCRIPTION"], ["subscriptions"]],
  [["SERVER"], ["foreignServers"]],
  [["USER"], ["users", "roles"]],
  [["ROLE"], ["users", "roles"]],
  [["GROUP"], ["users", "roles"]],
  [["TABLESPACE"], ["tablespaces"]],
  [["EXTENSION"], ["extensions", "functions", "types", "operators", "tables", "views"]],
  [["LANGUAGE"], ["languages"]],
  [["CONSTRAINT", "TRIGGER"], ["triggers", "constraints"]],
];

const MODIFIERS = new Set(["OR", "REPLACE", "TEMP", "TEMPORARY", "UNLOGGED", "UNIQUE", "GLOBAL", "LOCAL", "TRUSTED", "PROCEDURAL", "RECURSIVE", "ON"]);

function groupsOfStatement(words: string[]): GroupId[] {
  const verb = words[0];
  if (verb !== "CREATE" && verb !== "ALTER" && verb !== "DROP" && verb !== "COMMENT") return [];
  let i = 1;
  while (i < words.length && MODIFIERS.has(words[i]) && !(words[i] === "ON" && verb !== "COMMENT")) i++;
  const found = OBJECT_WORDS.find(([w]) => w.every((x, k) => words[i + k] === x));
  if (!found) return [];
  const out = [...found[1]];
  // What depends on the dropped object goes with it.
  if (verb === "DROP" && words.includes("CASCADE")) out.push("views", "materializedViews", "indexes", "constraints", "triggers", "functions");
  if ((verb === "DROP" || verb === "ALTER") && found[1].includes("schemas")) out.push(...OF_TABLE, "views", "functions", "procedures", "types");
  return out;
}

/** The groups the DDL of a SQL text can change, in a fixed order, each once. */
export function groupsTouchedBySql(sql: string): GroupId[] {
  const seen = new Set<GroupId>();
  for (const s of statementsOf(sql)) for (const g of groupsOfStatement(wordsOf(s.text))) seen.add(g);
  return [...seen];
}
