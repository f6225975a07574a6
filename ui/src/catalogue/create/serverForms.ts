// The forms of users, roles, tablespaces, schemas, databases, extensions,
// languages and operators.
import type { Field, Form, Values } from "./model";
import { listOf, nameOf, refOf, textOf } from "./names";

const NAME: Field = { key: "name", caption: "Name", kind: "text", required: true };
const on = (v: string | undefined) => v === "Y";
const ROLES = "select rolname from pg_roles order by rolname ~ '^pg_', 1";
const GROUP_ROLES = "select rolname from pg_roles where not rolcanlogin order by rolname ~ '^pg_', 1";
const quotedAlways = (s: string) => `"${s.trim().replace(/"/g, '""')}"`;

function role(login: boolean): Form {
  const fields: Field[] = [NAME];
  if (login) fields.push(
    { key: "password", caption: "Password", kind: "secret", required: true },
    { key: "confirm", caption: "Confirm password", kind: "secret", required: true, confirms: "password" },
    { key: "passwordNote", caption: "", kind: "info", note: "The password is sent as a SCRAM-SHA-256 verifier computed on this computer: the server, its log and this window never see it in plain text." },
    { key: "validUntil", caption: "Password valid until", kind: "text", placeholder: "2030-12-31" },
    { key: "connLimit", caption: "Sessions at most", kind: "number" },
  );
  fields.push(
    { key: "inherit", caption: "Has the privileges of its roles without SET ROLE (INHERIT)", kind: "check", section: "Can" },
    { key: "createdb", caption: "Create databases (CREATEDB)", kind: "check", section: "Can" },
    { key: "createrole", caption: "Create, change and drop roles (CREATEROLE)", kind: "check", section: "Can" },
    { key: "superuser", caption: "Do anything: superuser (SUPERUSER)", kind: "check", section: "Can" },
    { key: "memberOf", caption: "Member of", kind: "multi", optionsQuery: GROUP_ROLES },
  );
  return {
    group: login ? "users" : "roles",
    caption: login ? "User" : "Role",
    fields,
    global: true,
    defaults: { inherit: "Y" },
    build(v) {
      const opts: string[] = [];
      if (login) {
        opts.push(`LOGIN PASSWORD ${textOf(v.password ?? "")}`);
        if ((v.validUntil ?? "").trim()) opts.push(`VALID UNTIL ${textOf(v.validUntil.trim())}`);
        if ((v.connLimit ?? "").trim()) opts.push(`CONNECTION LIMIT ${v.connLimit.trim()}`);
      }
      if (on(v.superuser)) opts.push("SUPERUSER");
      if (on(v.createdb)) opts.push("CREATEDB");
      if (on(v.createrole)) opts.push("CREATEROLE");
      if (!on(v.inherit)) opts.push("NOINHERIT");
      const member = listOf(v.memberOf);
      if (member.length) opts.push(`IN ROLE ${member.map(nameOf).join(", ")}`);
      return [`CREATE ROLE ${nameOf(v.name)}${opts.length ? ` WITH ${opts.join(" ")}` : ""}`];
    },
  };
}

export const users = role(true);
export const roles = role(false);

export const tablespaces: Form = {
  group: "tablespaces",
  caption: "Tablespace",
  global: true,
  preview: false,
  fields: [
    NAME,
    { key: "location", caption: "Directory on the server", kind: "text", required: true, placeholder: "/var/lib/postgresql/tablespaces/fast" },
    { key: "owner", caption: "Owner", kind: "combo", optionsQuery: ROLES },
    { key: "note", caption: "", kind: "info", note: "Only a superuser can make one. CREATE TABLESPACE cannot run in a transaction, so it has no Preview." },
  ],
  build: (v) => [`CREATE TABLESPACE ${nameOf(v.name)}${(v.owner ?? "").trim() ? ` OWNER ${nameOf(v.owner)}` : ""} LOCATION ${textOf(v.location.trim())}`],
};

export const schemas: Form = {
  group: "schemas",
  caption: "Schema",
  global: true,
  fields: [
    { ...NAME, placeholder: "sales" },
    { key: "owner", caption: "Owner", kind: "combo", optionsQuery: ROLES },
    { key: "comment", caption: "Comment", kind: "multiline" },
  ],
  build(v) {
    const name = nameOf(v.name);
    const out = [`CREATE SCHEMA ${name}${(v.owner ?? "").trim() ? ` AUTHORIZATION ${nameOf(v.owner)}` : ""}`];
    if ((v.comment ?? "").trim()) out.push(`COMMENT ON SCHEMA ${name} IS ${textOf(v.comment.trim())}`);
    return out;
  },
};

export const databases: Form = {
  group: "databases",
  caption: "Database",
  global: true,
  preview: false,
  fields: [
    NAME,
    { key: "owner", caption: "Owner", kind: "combo", optionsQuery: ROLES },
    { key: "template", caption: "Template", kind: "text", placeholder: "template1" },
    { key: "encoding", caption: "Encoding", kind: "select", options: ["", "UTF8", "LATIN1", "SQL_ASCII", "WIN1252"], captions: { "": "The template's" } },
    { key: "tablespace", caption: "Tablespace", kind: "combo", optionsQuery: "select spcname from pg_tablespace where spcname <> 'pg_global' order by 1" },
    { key: "connLimit", caption: "Sessions at most", kind: "number" },
    { key: "note", caption: "", kind: "info", note: "It needs the CREATEDB privilege. CREATE DATABASE cannot run in a transaction, so it has no Preview. Open it in the Object Browser (Databases) to make it the default." },
  ],
  build(v) {
    const t = (k: string) => (v[k] ?? "").trim();
    const lines = [`CREATE DATABASE ${nameOf(v.name)}`];
    if (t("owner")) lines.push(`  OWNER ${nameOf(t("owner"))}`);
    if (t("template")) lines.push(`  TEMPLATE ${nameOf(t("template"))}`);
    if (t("encoding")) lines.push(`  ENCODING ${textOf(t("encoding"))}`);
    if (t("tablespace")) lines.push(`  TABLESPACE ${nameOf(t("tablespace"))}`);
    if (t("connLimit")) lines.push(`  CONNECTION LIMIT ${t("connLimit")}`);
    return [lines.join("\n")];
  },
};

function extensionStatement(v: Values): string {
  const t = (k: string) => (v[k] ?? "").trim();
  return `CREATE EXTENSION ${quotedAlways(t("extension"))}${t("schema") ? ` SCHEMA ${quotedAlways(t("schema"))}` : ""}${t("version") ? ` VERSION ${textOf(t("version"))}` : ""}${on(v.cascade) ? " CASCADE" : ""}`;
}

const EXTENSION_GROUPS = ["extensions", "languages", "types", "functions", "operators"];

export const extensions: Form = {
  group: "extensions",
  caption: "Extension",
  global: true,
  nameKey: "extension",
  fields: [
    { key: "extension", caption: "Extension", kind: "combo", optionsQuery: "select name from pg_available_extensions where installed_version is null order by 1", required: true },
    { key: "version", caption: "Version", kind: "text" },
    { key: "schema", caption: "Schema", kind: "text" },
    { key: "cascade", caption: "Also install the extensions it needs (CASCADE)", kind: "check" },
  ],
  reread: EXTENSION_GROUPS,
  build: (v) => [extensionStatement(v)],
};

export const languages: Form = {
  group: "languages",
  caption: "Language",
  global: true,
  nameKey: "extension",
  fields: [
    { key: "extension", caption: "Language", kind: "combo", optionsQuery: "select name from pg_available_extensions where installed_version is null and name like 'pl%' order by 1", required: true },
    {
      key: "languageNote", caption: "", kind: "info",
      note: (v) => (/u$/.test((v.extension ?? "").trim())
        ? "An untrusted language (its name ends in u): its code can read the server's files and run programs, so only superusers can write functions in it."
        : "Installed as the extension of the same name."),
    },
    { key: "cascade", caption: "Also install the extensions it needs (CASCADE)", kind: "check" },
  ],
  reread: EXTENSION_GROUPS,
  build: (v) => [extensionStatement(v)],
};

const OPERATOR = /^[+\-*/<>=~!@#%^&|`?]{1,63}$/;

export const operators: Form = {
  group: "operators",
  caption: "Operator",
  nameKey: "operator",
  fields: [
    { key: "operator", caption: "Operator", kind: "text", required: true },
    { key: "left", caption: "Left operand type", kind: "text" },
    { key: "right", caption: "Right operand type", kind: "text", required: true },
    { key: "function", caption: "Function", kind: "text", required: true },
    { key: "commutator", caption: "Commutator", kind: "text" },
    { key: "negator", caption: "Negator", kind: "text" },
    { key: "hashes", caption: "Supports hash joins (HASHES)", kind: "check" },
    { key: "merges", caption: "Supports merge joins (MERGES)", kind: "check" },
  ],
  check: (v) => (OPERATOR.test((v.operator ?? "").trim()) && (!(v.commutator ?? "").trim() || OPERATOR.test(v.commutator.trim())) && (!(v.negator ?? "").trim() || OPERATOR.test(v.negator.trim()))
    ? null : "An operator is made of the characters + - * / < > = ~ ! @ # % ^ & | ` ? (up to 63)."),
  build(v) {
    const t = (k: string) => (v[k] ?? "").trim();
    const lines: string[] = [];
    if (t("left")) lines.push(`LEFTARG = ${t("left")}`);
    lines.push(`RIGHTARG = ${t("right")}`, `FUNCTION = ${refOf(t("function"))}`);
    if (t("commutator")) lines.push(`COMMUTATOR = OPERATOR(${t("commutator")})`);
    if (t("negator")) lines.push(`NEGATOR = OPERATOR(${t("negator")})`);
    if (on(v.hashes)) lines.push("HASHES");
    if (on(v.merges)) lines.push("MERGES");
    return [`CREATE OPERATOR ${t("operator")} (\n${lines.map((l) => `  ${l}`).join(",\n")}\n)`];
  },
};
