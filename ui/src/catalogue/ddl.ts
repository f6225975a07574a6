// CREATE scripts of existing objects: for each script type one catalogue
// query whose single text value is the finished script. The server writes
// the identifiers (quote_ident) and literals (quote_literal) itself.
import { columnPrivilegeLines, privilegeLines } from "./ddlPrivileges";
import { literal, schemaExpression } from "./quoting";

export class DdlError extends Error {}

export interface DdlRequest {
  type: string;
  name: string;
  schema?: string | null;
  /** Identity arguments of a routine or aggregate; the table of a trigger, rule or constraint. */
  extra?: string | null;
  /** Whether the script writes the object's GRANT and REVOKE lines (default yes). */
  privileges?: boolean;
}

const NL = "E'\\n'";
const qi = (schema: string, name: string) => `quote_ident(${schema}) || '.' || quote_ident(${name})`;
const comment = (kind: string, target: string, description: string) =>
  `case when ${description} is not null then 'COMMENT ON ${kind} ' || ${target} || ' IS ' || quote_literal(${description}) || ';' end`;
const options = (array: string) =>
  `(select string_agg(quote_ident(split_part(o, '=', 1)) || ' ' || quote_literal(substr(o, strpos(o, '=') + 1)), ', ') from unnest(${array}) o)`;
const TRAILING = "' ' || chr(9) || chr(10) || chr(13)";

/** The identity-argument text without the routine's own schema prefix and without "IN " modes. */
function bareArguments(text: string, schemaColumn: string): string {
  const escaped = `regexp_replace(quote_ident(${schemaColumn}), ${literal("([.^$*+?()\\[\\]{}|\\\\])")}, ${literal("\\\\\\1")}, 'g')`;
  const pattern = `${literal('(^|[^[:alnum:]_$"])')} || ${escaped} || ${literal("\\.")}`;
  const unqualified = `regexp_replace(${text}, ${pattern}, ${literal("\\1")}, 'g')`;
  return `regexp_replace(${unqualified}, ${literal("(^|, )IN ")}, ${literal("\\1")}, 'g')`;
}

function argumentFilter(args: string | null | undefined): string {
  if (args == null) return "";
  const given = literal(args.trim());
  const server = "pg_get_function_identity_arguments(p.oid)";
  return ` and (${server} = ${given} or ${bareArguments(server, "n.nspname")} = ${bareArguments(given, "n.nspname")}` +
    ` or ${unqualifiedArguments(server)} = ${unqualifiedArguments(given)})`;
}

/** The argument text with every schema qualifier and "IN " mode removed: the script's session qualifies what the caller's did not. */
function unqualifiedArguments(text: string): string {
  const pattern = literal('(^|[^[:alnum:]_$"])("([^"]|"")+"|[[:alpha:]_][[:alnum:]_$]*)\\.');
  return `regexp_replace(regexp_replace(${text}, ${pattern}, ${literal("\\1")}, 'g'), ${literal("(^|, )IN ")}, ${literal("\\1")}, 'g')`;
}

/** CREATE SEQUENCE with every option of the sequence whose oid `oid` gives (an expression). */
function sequenceCreate(oid: string): string {
  return (
    "(select 'CREATE SEQUENCE ' || quote_ident(sn.nspname) || '.' || quote_ident(sc.relname) || ' AS ' || format_type(sq.seqtypid, null)" +
    " || ' INCREMENT BY ' || sq.seqincrement || ' MINVALUE ' || sq.seqmin || ' MAXVALUE ' || sq.seqmax || ' START WITH ' || sq.seqstart" +
    " || ' CACHE ' || sq.seqcache || case when sq.seqcycle then ' CYCLE' else '' end || ';'" +
    ` from pg_sequence sq join pg_class sc on sc.oid = sq.seqrelid join pg_namespace sn on sn.oid = sc.relnamespace where sq.seqrelid = ${oid})`
  );
}

/** The options of an identity column's sequence, as GENERATED … AS IDENTITY takes them. */
const IDENTITY_OPTIONS =
  " || coalesce((select ' (SEQUENCE NAME ' || quote_ident(sn.nspname) || '.' || quote_ident(sc.relname) || ' START WITH ' || sq.seqstart" +
  " || ' INCREMENT BY ' || sq.seqincrement || ' MINVALUE ' || sq.seqmin || ' MAXVALUE ' || sq.seqmax || ' CACHE ' || sq.seqcache" +
  " || case when sq.seqcycle then ' CYCLE' else ' NO CYCLE' end || ')'" +
  " from pg_depend dp join pg_sequence sq on sq.seqrelid = dp.objid join pg_class sc on sc.oid = sq.seqrelid join pg_namespace sn on sn.oid = sc.relnamespace" +
  " where dp.classid = 'pg_class'::regclass and dp.refclassid = 'pg_class'::regclass and dp.refobjid = a.attrelid and dp.refobjsubid = a.attnum and dp.deptype = 'i'), '')";

/** Sequences a column of the table owns (serial columns), with what the column is. */
const OWNED_SEQUENCES =
  "select d.objid as seq, d.refobjsubid as col from pg_depend d join pg_class sc on sc.oid = d.objid and sc.relkind = 'S'" +
  " where d.classid = 'pg_class'::regclass and d.refclassid = 'pg_class'::regclass and d.refobjid = c.oid and d.deptype = 'a'";

const storageName = (code: string) => `case ${code} when 'p' then 'PLAIN' when 'e' then 'EXTERNAL' when 'm' then 'MAIN' else 'EXTENDED' end`;

function table(s: string, n: string, withGrants: boolean): string {
  const q = qi("n.nspname", "c.relname");
  const alter = `'ALTER TABLE ONLY ' || ${q} || ' '`;
  const attr = "quote_ident(a.attname)";
  // typed tables take their columns from the type; partitions are written whole and attached, as pg_dump does
  const columnLine =
    `'  ' || ${attr} || case when c.reloftype <> 0 then ' WITH OPTIONS' else ' ' || format_type(a.atttypid, a.atttypmod) end` +
    " || case when a.attcollation <> 0 and a.attcollation <> ty.typcollation then ' COLLATE ' || quote_ident(cn.nspname) || '.' || quote_ident(co.collname) else '' end" +
    " || coalesce(' OPTIONS (' || " + options("a.attfdwoptions") + " || ')', '')" +
    " || case when a.attgenerated = 's' then ' GENERATED ALWAYS AS (' || pg_get_expr(d.adbin, d.adrelid) || ') STORED'" +
    ` when a.attidentity = 'a' then ' GENERATED ALWAYS AS IDENTITY'${IDENTITY_OPTIONS} when a.attidentity = 'd' then ' GENERATED BY DEFAULT AS IDENTITY'${IDENTITY_OPTIONS}` +
    " when d.adbin is not null then ' DEFAULT ' || pg_get_expr(d.adbin, d.adrelid) else '' end" +
    " || case when a.attnotnull then ' NOT NULL' else '' end";
  const columns =
    `select 0 as part, a.attnum::int as pos, ${columnLine} as line` +
    " from pg_attribute a join pg_type ty on ty.oid = a.atttypid left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum" +
    " left join pg_collation co on co.oid = a.attcollation left join pg_namespace cn on cn.oid = co.collnamespace" +
    " where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped and (a.attislocal or c.relispartition)" +
    " and (c.reloftype = 0 or a.attnotnull or d.adbin is not null or a.attidentity <> '' or a.attfdwoptions is not null)";
  const constraints =
    "select 1, (row_number() over (order by case k.contype when 'p' then 0 when 'u' then 1 when 'x' then 2 else 3 end, k.conname))::int," +
    " '  CONSTRAINT ' || quote_ident(k.conname) || ' ' || pg_get_constraintdef(k.oid)" +
    " from pg_constraint k where k.conrelid = c.oid and k.contype in ('p', 'u', 'x', 'c') and (k.conislocal or (c.relispartition and k.contype = 'c'))";
  const list = `(select string_agg(x.line, ',' || ${NL} order by x.part, x.pos) from (${columns} union all ${constraints}) x)`;
  const head =
    "'CREATE ' || case when c.relpersistence = 'u' then 'UNLOGGED ' else '' end || case when c.relkind = 'f' then 'FOREIGN ' else '' end" +
    ` || 'TABLE ' || ${q}` +
    " || coalesce((select ' OF ' || format_type(c.reloftype, null) where c.reloftype <> 0), '')" +
    ` || case when c.reloftype <> 0 then coalesce(' (' || ${NL} || ${list} || ${NL} || ')', '') else ' (' || coalesce(${NL} || ${list}, '') || ${NL} || ')' end` +
    " || coalesce((select ' INHERITS (' || string_agg(quote_ident(pn.nspname) || '.' || quote_ident(pc.relname), ', ' order by i.inhseqno) || ')'" +
    " from pg_inherits i join pg_class pc on pc.oid = i.inhparent join pg_namespace pn on pn.oid = pc.relnamespace where i.inhrelid = c.oid and not c.relispartition), '')" +
    " || case when c.relkind = 'p' then ' PARTITION BY ' || pg_get_partkeydef(c.oid) else '' end" +
    " || coalesce((select ' SERVER ' || quote_ident(fs.srvname) || coalesce(' OPTIONS (' || " + options("ft.ftoptions") + " || ')', '')" +
    " from pg_foreign_table ft join pg_foreign_server fs on fs.oid = ft.ftserver where ft.ftrelid = c.oid), '')" +
    " || coalesce(' WITH (' || (select string_agg(quote_ident(split_part(o, '=', 1)) || '=' || quote_literal(substr(o, strpos(o, '=') + 1)), ', ') from unnest(c.reloptions) o) || ')', '')" +
    " || coalesce((select ' TABLESPACE ' || quote_ident(ts.spcname) from pg_tablespace ts where ts.oid = c.reltablespace), '') || ';'";
  const sequencesBefore = `(select string_agg(${sequenceCreate("o.seq")}, ${NL} order by o.seq) from (${OWNED_SEQUENCES}) o)`;
  const sequencesOwned =
    `(select string_agg('ALTER SEQUENCE ' || quote_ident(sn.nspname) || '.' || quote_ident(sc.relname) || ' OWNED BY ' || ${q} || '.' || quote_ident(a.attname) || ';', ${NL} order by o.seq)` +
    ` from (${OWNED_SEQUENCES}) o join pg_class sc on sc.oid = o.seq join pg_namespace sn on sn.oid = sc.relnamespace join pg_attribute a on a.attrelid = c.oid and a.attnum = o.col)`;
  const columnSettings =
    `(select string_agg(concat_ws(${NL}, case when a.attstattarget >= 0 then ${alter} || 'ALTER COLUMN ' || ${attr} || ' SET STATISTICS ' || a.attstattarget || ';' end,` +
    ` case when a.attstorage <> ty.typstorage then ${alter} || 'ALTER COLUMN ' || ${attr} || ' SET STORAGE ' || ${storageName("a.attstorage")} || ';' end), ${NL} order by a.attnum)` +
    " from pg_attribute a join pg_type ty on ty.oid = a.atttypid where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped" +
    " and (a.attstattarget >= 0 or a.attstorage <> ty.typstorage))";
  const indexes =
    `(select string_agg(pg_get_indexdef(i.indexrelid) || ';', ${NL} order by ic.relname) from pg_index i join pg_class ic on ic.oid = i.indexrelid` +
    " where i.indrelid = c.oid and not exists (select 1 from pg_constraint k where k.conrelid = c.oid and k.conindid = i.indexrelid and k.contype in ('p', 'u', 'x')))";
  const attach =
    "(select 'ALTER TABLE ONLY ' || quote_ident(pn.nspname) || '.' || quote_ident(pc.relname) || ' ATTACH PARTITION ' || " + q +
    " || ' ' || pg_get_expr(c.relpartbound, c.oid) || ';' from pg_inherits i join pg_class pc on pc.oid = i.inhparent join pg_namespace pn on pn.oid = pc.relnamespace" +
    " where i.inhrelid = c.oid and c.relispartition)";
  const indexSettings =
    `(select string_agg(${alter} || 'CLUSTER ON ' || quote_ident(ic.relname) || ';', ${NL}) from pg_index i join pg_class ic on ic.oid = i.indexrelid where i.indrelid = c.oid and i.indisclustered), ` +
    `case when c.relkind in ('r', 'p') then case c.relreplident when 'f' then ${alter} || 'REPLICA IDENTITY FULL;' when 'n' then ${alter} || 'REPLICA IDENTITY NOTHING;'` +
    ` when 'i' then (select ${alter} || 'REPLICA IDENTITY USING INDEX ' || quote_ident(ic.relname) || ';' from pg_index i join pg_class ic on ic.oid = i.indexrelid where i.indrelid = c.oid and i.indisreplident) end end`;
  const foreignKeys =
    `(select string_agg('ALTER TABLE ' || ${q} || ' ADD CONSTRAINT ' || quote_ident(k.conname) || ' ' || pg_get_constraintdef(k.oid) || ';', ${NL} order by k.conname)` +
    " from pg_constraint k where k.conrelid = c.oid and k.contype = 'f' and k.conislocal)";
  const triggers =
    `(select string_agg(concat_ws(${NL}, pg_get_triggerdef(t.oid) || ';', ${triggerState("t", q)}), ${NL} order by t.tgname) from pg_trigger t where t.tgrelid = c.oid and not t.tgisinternal and t.tgparentid = 0)`;
  const security =
    `case when c.relrowsecurity then 'ALTER TABLE ' || ${q} || ' ENABLE ROW LEVEL SECURITY;' end, ` +
    `case when c.relforcerowsecurity then 'ALTER TABLE ' || ${q} || ' FORCE ROW LEVEL SECURITY;' end`;
  const policies = `(select string_agg(${policyScript("pol", q)}, ${NL} order by pol.polname) from pg_policy pol where pol.polrelid = c.oid)`;
  const tableComment = comment("' || case when c.relkind = 'f' then 'FOREIGN TABLE' else 'TABLE' end || '", q, "obj_description(c.oid, 'pg_class')");
  const columnComments =
    `(select string_agg('COMMENT ON COLUMN ' || ${q} || '.' || quote_ident(a.attname) || ' IS ' || quote_literal(col_description(c.oid, a.attnum)) || ';', ${NL} order by a.attnum)` +
    " from pg_attribute a where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped and col_description(c.oid, a.attnum) is not null)";
  const partComments =
    `(select string_agg(x.line, ${NL} order by x.k, x.name) from (` +
    `select 1 as k, ic.relname as name, 'COMMENT ON INDEX ' || quote_ident(n.nspname) || '.' || quote_ident(ic.relname) || ' IS ' || quote_literal(obj_description(ic.oid, 'pg_class')) || ';' as line` +
    " from pg_index i join pg_class ic on ic.oid = i.indexrelid where i.indrelid = c.oid and obj_description(ic.oid, 'pg_class') is not null" +
    ` and not exists (select 1 from pg_constraint k where k.conindid = i.indexrelid and k.conrelid = c.oid)` +
    ` union all select 2, k.conname, 'COMMENT ON CONSTRAINT ' || quote_ident(k.conname) || ' ON ' || ${q} || ' IS ' || quote_literal(obj_description(k.oid, 'pg_constraint')) || ';'` +
    " from pg_constraint k where k.conrelid = c.oid and obj_description(k.oid, 'pg_constraint') is not null" +
    ` union all select 3, t.tgname, 'COMMENT ON TRIGGER ' || quote_ident(t.tgname) || ' ON ' || ${q} || ' IS ' || quote_literal(obj_description(t.oid, 'pg_trigger')) || ';'` +
    " from pg_trigger t where t.tgrelid = c.oid and not t.tgisinternal and t.tgparentid = 0 and obj_description(t.oid, 'pg_trigger') is not null" +
    ` union all select 4, pol.polname, 'COMMENT ON POLICY ' || quote_ident(pol.polname) || ' ON ' || ${q} || ' IS ' || quote_literal(obj_description(pol.oid, 'pg_policy')) || ';'` +
    " from pg_policy pol where pol.polrelid = c.oid and obj_description(pol.oid, 'pg_policy') is not null) x)";
  const grants = withGrants
    ? `, ${privilegeLines("c.relacl", "r", "c.relowner", `'TABLE ' || ${q}`, "c.relnamespace")}, ${columnPrivilegeLines("c.oid", "c.relowner", `'TABLE ' || ${q}`)},` +
      ` (select string_agg(${privilegeLines("sc.relacl", "s", "sc.relowner", "'SEQUENCE ' || quote_ident(sn.nspname) || '.' || quote_ident(sc.relname)", "sc.relnamespace")}, ${NL} order by o.objid)` +
      " from pg_depend o join pg_class sc on sc.oid = o.objid and sc.relkind = 'S' join pg_namespace sn on sn.oid = sc.relnamespace" +
      " where o.classid = 'pg_class'::regclass and o.refclassid = 'pg_class'::regclass and o.refobjid = c.oid and o.deptype in ('a', 'i'))"
    : "";
  return (
    `select concat_ws(${NL}, ${sequencesBefore}, ${head}, ${sequencesOwned}, ${columnSettings}, ${indexes}, ${attach}, ${indexSettings}, ${foreignKeys}, ${triggers},` +
    ` ${security}, ${policies}, ${tableComment}, ${columnComments}, ${partComments}${grants})` +
    ` from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = ${s} and c.relname = ${n} and c.relkind in ('r', 'p', 'f')`
  );
}

/** ALTER TABLE … DISABLE/ENABLE REPLICA/ENABLE ALWAYS TRIGGER for a trigger not in its default state. */
function triggerState(t: string, table: string): string {
  return (
    `case ${t}.tgenabled when 'D' then 'ALTER TABLE ' || ${table} || ' DISABLE TRIGGER ' || quote_ident(${t}.tgname) || ';'` +
    ` when 'R' then 'ALTER TABLE ' || ${table} || ' ENABLE REPLICA TRIGGER ' || quote_ident(${t}.tgname) || ';'` +
    ` when 'A' then 'ALTER TABLE ' || ${table} || ' ENABLE ALWAYS TRIGGER ' || quote_ident(${t}.tgname) || ';' end`
  );
}

/** CREATE POLICY for the policy row `p` of the table `table`. */
function policyScript(p: string, table: string): string {
  return (
    `'CREATE POLICY ' || quote_ident(${p}.polname) || ' ON ' || ${table} || case when not ${p}.polpermissive then ' AS RESTRICTIVE' else '' end` +
    ` || case ${p}.polcmd when 'r' then ' FOR SELECT' when 'a' then ' FOR INSERT' when 'w' then ' FOR UPDATE' when 'd' then ' FOR DELETE' else '' end` +
    ` || case when ${p}.polroles <> '{0}' then ' TO ' || (select string_agg(case when r = 0 then 'PUBLIC' else quote_ident(pg_get_userbyid(r)) end, ', ' order by r) from unnest(${p}.polroles) r) else '' end` +
    ` || coalesce(' USING (' || pg_get_expr(${p}.polqual, ${p}.polrelid) || ')', '') || coalesce(' WITH CHECK (' || pg_get_expr(${p}.polwithcheck, ${p}.polrelid) || ')', '') || ';'`
  );
}

function policy(s: string, n: string, tableName?: string | null): string {
  const t = qi("n.nspname", "c.relname");
  return (
    `select string_agg(concat_ws(${NL}, ${policyScript("pol", t)}, ${comment("POLICY", `quote_ident(pol.polname) || ' ON ' || ${t}`, "obj_description(pol.oid, 'pg_policy')")}), ${NL} order by c.relname)` +
    " from pg_policy pol join pg_class c on c.oid = pol.polrelid join pg_namespace n on n.oid = c.relnamespace" +
    ` where n.nspname = ${s} and pol.polname = ${n}${tableName ? ` and c.relname = ${literal(tableName)}` : ""}`
  );
}

function view(s: string, n: string, materialized: boolean, withGrants: boolean): string {
  const q = qi("n.nspname", "c.relname");
  const kind = materialized ? "MATERIALIZED VIEW" : "VIEW";
  const head =
    `'${materialized ? "CREATE MATERIALIZED VIEW " : "CREATE OR REPLACE VIEW "}' || ${q} || coalesce(' WITH (' || array_to_string(c.reloptions, ', ') || ')', '')` +
    ` || ' AS' || ${NL} || rtrim(pg_get_viewdef(c.oid, true), ';' || ${TRAILING})` +
    (materialized ? ` || ${NL} || 'WITH DATA;'` : " || ';'");
  const indexes = materialized
    ? `(select string_agg(pg_get_indexdef(i.indexrelid) || ';', ${NL} order by ic.relname) from pg_index i join pg_class ic on ic.oid = i.indexrelid where i.indrelid = c.oid), `
    : "";
  const columnComments =
    `(select string_agg('COMMENT ON COLUMN ' || ${q} || '.' || quote_ident(a.attname) || ' IS ' || quote_literal(col_description(c.oid, a.attnum)) || ';', ${NL} order by a.attnum)` +
    " from pg_attribute a where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped and col_description(c.oid, a.attnum) is not null)";
  return (
    `select concat_ws(${NL}, ${head}, ${indexes}${comment(kind, q, "obj_description(c.oid, 'pg_class')")}, ${columnComments}` +
    (withGrants ? `, ${privilegeLines("c.relacl", "r", "c.relowner", `'TABLE ' || ${q}`, "c.relnamespace")}, ${columnPrivilegeLines("c.oid", "c.relowner", `'TABLE ' || ${q}`)}` : "") +
    ")" +
    ` from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = ${s} and c.relname = ${n} and c.relkind = '${materialized ? "m" : "v"}'`
  );
}

function sequence(s: string, n: string, withGrants: boolean): string {
  const q = qi("n.nspname", "c.relname");
  const owner =
    "(select 'ALTER SEQUENCE ' || " + q + " || ' OWNED BY ' || quote_ident(tn.nspname) || '.' || quote_ident(tc.relname) || '.' || quote_ident(a.attname) || ';'" +
    " from pg_depend d join pg_class tc on tc.oid = d.refobjid join pg_namespace tn on tn.oid = tc.relnamespace" +
    " join pg_attribute a on a.attrelid = d.refobjid and a.attnum = d.refobjsubid" +
    " where d.classid = 'pg_class'::regclass and d.objid = c.oid and d.refclassid = 'pg_class'::regclass and d.deptype = 'a' limit 1)";
  return (
    `select concat_ws(${NL}, ${sequenceCreate("c.oid")}, ${owner}, ${comment("SEQUENCE", q, "obj_description(c.oid, 'pg_class')")}` +
    (withGrants ? `, ${privilegeLines("c.relacl", "s", "c.relowner", `'SEQUENCE ' || ${q}`, "c.relnamespace")}` : "") +
    ")" +
    ` from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = ${s} and c.relname = ${n} and c.relkind = 'S'`
  );
}

function routines(s: string, n: string, kinds: string, args: string | null | undefined, withGrants: boolean): string {
  const q = `${qi("n.nspname", "p.proname")} || '(' || pg_get_function_identity_arguments(p.oid) || ')'`;
  const kind = kinds.includes("p") ? "PROCEDURE" : "FUNCTION";
  return (
    `select string_agg(concat_ws(${NL}, rtrim(pg_get_functiondef(p.oid), ${TRAILING}) || ';', ${comment(kind, q, "obj_description(p.oid, 'pg_proc')")}` +
    (withGrants ? `, ${privilegeLines("p.proacl", "f", "p.proowner", `'${kind} ' || ${q}`, "p.pronamespace")}` : "") +
    `), ${NL} || ${NL} order by p.oid)` +
    ` from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = ${s} and p.proname = ${n} and p.prokind in (${kinds})${argumentFilter(args)}`
  );
}

function aggregate(s: string, n: string, args: string | null | undefined, withGrants: boolean): string {
  const q = qi("n.nspname", "p.proname");
  const body = [
    "'  SFUNC = ' || a.aggtransfn::regproc::text",
    "'  STYPE = ' || format_type(a.aggtranstype, null)",
    "case when a.aggtransspace > 0 then '  SSPACE = ' || a.aggtransspace end",
    "case when a.aggfinalfn <> 0 then '  FINALFUNC = ' || a.aggfinalfn::regproc::text end",
    "case when a.aggfinalextra then '  FINALFUNC_EXTRA' end",
    "case when a.aggcombinefn <> 0 then '  COMBINEFUNC = ' || a.aggcombinefn::regproc::text end",
    "case when a.aggserialfn <> 0 then '  SERIALFUNC = ' || a.aggserialfn::regproc::text end",
    "case when a.aggdeserialfn <> 0 then '  DESERIALFUNC = ' || a.aggdeserialfn::regproc::text end",
    "case when a.agginitval is not null then '  INITCOND = ' || quote_literal(a.agginitval) end",
    "(select '  SORTOP = OPERATOR(' || quote_ident(opn.nspname) || '.' || op.oprname || ')' from pg_operator op join pg_namespace opn on opn.oid = op.oprnamespace where op.oid = a.aggsortop)",
    "case p.proparallel when 's' then '  PARALLEL = SAFE' when 'r' then '  PARALLEL = RESTRICTED' end",
  ].join(", ");
  const signature = `${q} || '(' || pg_get_function_identity_arguments(p.oid) || ')'`;
  return (
    `select concat_ws(${NL} || ${NL}, 'CREATE AGGREGATE ' || ${q} || ' (' || pg_get_function_identity_arguments(p.oid) || ') (' || ${NL}` +
    ` || concat_ws(',' || ${NL}, ${body}) || ${NL} || ');', ${comment("AGGREGATE", signature, "obj_description(p.oid, 'pg_proc')")}` +
    (withGrants ? `, ${privilegeLines("p.proacl", "f", "p.proowner", `'FUNCTION ' || ${signature}`, "p.pronamespace")}` : "") +
    ")" +
    ` from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_aggregate a on a.aggfnoid = p.oid` +
    ` where n.nspname = ${s} and p.proname = ${n} and p.prokind = 'a'${argumentFilter(args)} order by p.oid limit 1`
  );
}

function trigger(s: string, n: string, tableName?: string | null): string {
  const on = `quote_ident(t.tgname) || ' ON ' || ${qi("n.nspname", "c.relname")}`;
  return (
    `select string_agg(concat_ws(${NL}, pg_get_triggerdef(t.oid) || ';', ${triggerState("t", qi("n.nspname", "c.relname"))}, ${comment("TRIGGER", on, "obj_description(t.oid, 'pg_trigger')")}), ${NL} order by c.relname)` +
    ` from pg_trigger t join pg_class c on c.oid = t.tgrelid join pg_namespace n on n.oid = c.relnamespace` +
    ` where n.nspname = ${s} and t.tgname = ${n} and not t.tgisinternal${tableName ? ` and c.relname = ${literal(tableName)}` : ""}`
  );
}

function constraint(s: string, n: string, tableName?: string | null): string {
  const onTable =
    `select c.relname as owner, concat_ws(${NL}, 'ALTER TABLE ' || ${qi("n.nspname", "c.relname")} || ' ADD CONSTRAINT ' || quote_ident(k.conname) || ' ' || pg_get_constraintdef(k.oid) || ';',` +
    ` ${comment("CONSTRAINT", `quote_ident(k.conname) || ' ON ' || ${qi("n.nspname", "c.relname")}`, "obj_description(k.oid, 'pg_constraint')")}) as line` +
    ` from pg_constraint k join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = c.relnamespace where n.nspname = ${s} and k.conname = ${n}` +
    (tableName ? ` and c.relname = ${literal(tableName)}` : "");
  const onDomain =
    `select t.typname, concat_ws(${NL}, 'ALTER DOMAIN ' || ${qi("n.nspname", "t.typname")} || ' ADD CONSTRAINT ' || quote_ident(k.conname) || ' ' || pg_get_constraintdef(k.oid) || ';',` +
    ` ${comment("CONSTRAINT", `quote_ident(k.conname) || ' ON DOMAIN ' || ${qi("n.nspname", "t.typname")}`, "obj_description(k.oid, 'pg_constraint')")})` +
    ` from pg_constraint k join pg_type t on t.oid = k.contypid join pg_namespace n on n.oid = t.typnamespace where n.nspname = ${s} and k.conname = ${n}` +
    (tableName ? ` and t.typname = ${literal(tableName)}` : "");
  return `select string_agg(x.line, ${NL} order by x.owner) from (${onTable} union all ${onDomain}) x`;
}

function type(s: string, n: string, withGrants: boolean): string {
  const q = qi("n.nspname", "t.typname");
  const collate = (collation: string, usual: string) =>
    `case when ${collation} <> 0 and ${collation} <> ${usual} then (select ' COLLATE ' || quote_ident(cn.nspname) || '.' || quote_ident(co.collname)` +
    ` from pg_collation co join pg_namespace cn on cn.oid = co.collnamespace where co.oid = ${collation}) else '' end`;
  const range =
    "(select 'CREATE TYPE ' || " + q + " || ' AS RANGE (' || concat_ws(', ', 'SUBTYPE = ' || format_type(r.rngsubtype, null)," +
    " case when r.rngsubopc <> (select oc.oid from pg_opclass oc where oc.opcmethod = (select oid from pg_am where amname = 'btree') and oc.opcintype = r.rngsubtype and oc.opcdefault)" +
    " then (select 'SUBTYPE_OPCLASS = ' || quote_ident(ocn.nspname) || '.' || quote_ident(oc.opcname) from pg_opclass oc join pg_namespace ocn on ocn.oid = oc.opcnamespace where oc.oid = r.rngsubopc) end," +
    " case when r.rngcollation <> 0 and r.rngcollation <> st.typcollation then (select 'COLLATION = ' || quote_ident(cn.nspname) || '.' || quote_ident(co.collname)" +
    " from pg_collation co join pg_namespace cn on cn.oid = co.collnamespace where co.oid = r.rngcollation) end," +
    " case when r.rngcanonical <> 0 then 'CANONICAL = ' || r.rngcanonical::regproc::text end," +
    " case when r.rngsubdiff <> 0 then 'SUBTYPE_DIFF = ' || r.rngsubdiff::regproc::text end," +
    " 'MULTIRANGE_TYPE_NAME = ' || format_type(r.rngmultitypid, null)) || ');'" +
    " from pg_range r join pg_type st on st.oid = r.rngsubtype where r.rngtypid = t.oid)";
  // a constraint not yet validated cannot be written inside CREATE DOMAIN
  const domainChecks = (valid: boolean) =>
    valid
      ? `coalesce((select string_agg(${NL} || '  CONSTRAINT ' || quote_ident(k.conname) || ' ' || pg_get_constraintdef(k.oid), '' order by k.conname) from pg_constraint k where k.contypid = t.oid and k.convalidated), '')`
      : `(select string_agg('ALTER DOMAIN ' || ${q} || ' ADD CONSTRAINT ' || quote_ident(k.conname) || ' ' || pg_get_constraintdef(k.oid) || ';', ${NL} order by k.conname) from pg_constraint k where k.contypid = t.oid and not k.convalidated)`;
  const body =
    "case t.typtype" +
    ` when 'e' then 'CREATE TYPE ' || ${q} || ' AS ENUM (' || coalesce((select string_agg(quote_literal(e.enumlabel), ', ' order by e.enumsortorder) from pg_enum e where e.enumtypid = t.oid), '') || ');'` +
    ` when 'c' then 'CREATE TYPE ' || ${q} || ' AS (' || coalesce(${NL} || (select string_agg('  ' || quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod)` +
    ` || ${collate("a.attcollation", "at.typcollation")}, ',' || ${NL} order by a.attnum)` +
    ` from pg_attribute a join pg_type at on at.oid = a.atttypid where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped), '') || ${NL} || ');'` +
    ` when 'r' then ${range}` +
    ` when 'd' then 'CREATE DOMAIN ' || ${q} || ' AS ' || format_type(t.typbasetype, t.typtypmod)` +
    ` || ${collate("t.typcollation", "(select bt.typcollation from pg_type bt where bt.oid = t.typbasetype)")} || coalesce(' DEFAULT ' || t.typdefault, '')` +
    " || case when t.typnotnull then ' NOT NULL' else '' end" +
    ` || ${domainChecks(true)} || ';'` +
    " end";
  return (
    `select concat_ws(${NL}, ${body}, case when t.typtype = 'd' then ${domainChecks(false)} end, ${comment("' || case when t.typtype = 'd' then 'DOMAIN' else 'TYPE' end || '", q, "obj_description(t.oid, 'pg_type')")}` +
    (withGrants ? `, ${privilegeLines("t.typacl", "T", "t.typowner", `case when t.typtype = 'd' then 'DOMAIN ' else 'TYPE ' end || ${q}`, "t.typnamespace")}` : "") +
    ")" +
    ` from pg_type t join pg_namespace n on n.oid = t.typnamespace where n.nspname = ${s} and t.typname = ${n} and t.typtype in ('e', 'c', 'r', 'd')`
  );
}

function role(n: string): string {
  return (
    `select concat_ws(${NL}, 'CREATE ROLE ' || quote_ident(r.rolname) || ' WITH' || case when r.rolcanlogin then ' LOGIN' else ' NOLOGIN' end` +
    " || case when r.rolsuper then ' SUPERUSER' else '' end || case when r.rolcreatedb then ' CREATEDB' else '' end" +
    " || case when r.rolcreaterole then ' CREATEROLE' else '' end || case when not r.rolinherit then ' NOINHERIT' else '' end" +
    " || case when r.rolreplication then ' REPLICATION' else '' end || case when r.rolbypassrls then ' BYPASSRLS' else '' end" +
    " || case when r.rolconnlimit >= 0 then ' CONNECTION LIMIT ' || r.rolconnlimit else '' end" +
    " || coalesce(' VALID UNTIL ' || quote_literal(r.rolvaliduntil::text), '') || ';'," +
    " (select string_agg('GRANT ' || quote_ident(g.rolname) || ' TO ' || quote_ident(r.rolname) || case when m.admin_option then ' WITH ADMIN OPTION' else '' end || ';', " +
    `${NL} order by g.rolname) from pg_auth_members m join pg_roles g on g.oid = m.roleid where m.member = r.oid))` +
    ` from pg_roles r where r.rolname = ${n}`
  );
}

function database(n: string): string {
  const line = (text: string) => `${NL} || '  ${text}`;
  return (
    `select 'CREATE DATABASE ' || quote_ident(d.datname) || ${line("WITH OWNER = ")}' || quote_ident(pg_get_userbyid(d.datdba))` +
    ` || ${line("TEMPLATE = template0'")} || ${line("ENCODING = ")}' || quote_literal(pg_encoding_to_char(d.encoding))` +
    ` || ${line("LC_COLLATE = ")}' || quote_literal(d.datcollate) || ${line("LC_CTYPE = ")}' || quote_literal(d.datctype)` +
    ` || ${line("TABLESPACE = ")}' || quote_ident(t.spcname) || ${line("CONNECTION LIMIT = ")}' || d.datconnlimit` +
    ` || case when d.datistemplate then ${line("IS_TEMPLATE = true'")} else '' end || case when not d.datallowconn then ${line("ALLOW_CONNECTIONS = false'")} else '' end || ';'` +
    ` || coalesce(${NL} || ${NL} || 'COMMENT ON DATABASE ' || quote_ident(d.datname) || ' IS ' || quote_literal(shobj_description(d.oid, 'pg_database')) || ';', '')` +
    ` from pg_database d join pg_tablespace t on t.oid = d.dattablespace where d.datname = ${n}`
  );
}

function collation(s: string, n: string): string {
  const q = qi("n.nspname", "c.collname");
  const locale = "coalesce(to_jsonb(c) ->> 'colllocale', to_jsonb(c) ->> 'colliculocale')";
  return (
    `select concat_ws(${NL}, 'CREATE COLLATION ' || ${q} || ' (PROVIDER = ' || case c.collprovider when 'i' then 'icu' when 'b' then 'builtin' else 'libc' end` +
    ` || coalesce(', LOCALE = ' || quote_literal(${locale}), '')` +
    " || case when c.collprovider = 'c' then coalesce(', LC_COLLATE = ' || quote_literal(c.collcollate), '') || coalesce(', LC_CTYPE = ' || quote_literal(c.collctype), '') else '' end" +
    ` || case when not c.collisdeterministic then ', DETERMINISTIC = false' else '' end || ');', ${comment("COLLATION", q, "obj_description(c.oid, 'pg_collation')")})` +
    ` from pg_collation c join pg_namespace n on n.oid = c.collnamespace where n.nspname = ${s} and c.collname = ${n}`
  );
}

function textSearchConfiguration(s: string, n: string): string {
  const q = qi("n.nspname", "c.cfgname");
  const mappings =
    `(select string_agg('ALTER TEXT SEARCH CONFIGURATION ' || ${q} || ' ADD MAPPING FOR ' || x.alias || ' WITH ' || x.dicts || ';', ${NL} order by x.alias)` +
    " from (select tt.alias, string_agg(quote_ident(dn.nspname) || '.' || quote_ident(d.dictname), ', ' order by m.mapseqno) as dicts" +
    " from pg_ts_config_map m join ts_token_type(c.cfgparser) tt on tt.tokid = m.maptokentype join pg_ts_dict d on d.oid = m.mapdict" +
    " join pg_namespace dn on dn.oid = d.dictnamespace where m.mapcfg = c.oid group by tt.alias) x)";
  return (
    `select concat_ws(${NL}, 'CREATE TEXT SEARCH CONFIGURATION ' || ${q} || ' (PARSER = ' || ${qi("pn.nspname", "p.prsname")} || ');', ${mappings},` +
    ` ${comment("TEXT SEARCH CONFIGURATION", q, "obj_description(c.oid, 'pg_ts_config')")})` +
    " from pg_ts_config c join pg_namespace n on n.oid = c.cfgnamespace join pg_ts_parser p on p.oid = c.cfgparser join pg_namespace pn on pn.oid = p.prsnamespace" +
    ` where n.nspname = ${s} and c.cfgname = ${n}`
  );
}

function textSearchDictionary(s: string, n: string): string {
  const q = qi("n.nspname", "d.dictname");
  return (
    `select concat_ws(${NL}, 'CREATE TEXT SEARCH DICTIONARY ' || ${q} || ' (TEMPLATE = ' || ${qi("tn.nspname", "tm.tmplname")} || coalesce(', ' || d.dictinitoption, '') || ');',` +
    ` ${comment("TEXT SEARCH DICTIONARY", q, "obj_description(d.oid, 'pg_ts_dict')")})` +
    " from pg_ts_dict d join pg_namespace n on n.oid = d.dictnamespace join pg_ts_template tm on tm.oid = d.dicttemplate join pg_namespace tn on tn.oid = tm.tmplnamespace" +
    ` where n.nspname = ${s} and d.dictname = ${n}`
  );
}

function rule(s: string, n: string, tableName?: string | null): string {
  const t = qi("n.nspname", "c.relname");
  return (
    `select concat_ws(${NL}, pg_get_ruledef(r.oid), case when r.ev_enabled = 'D' then 'ALTER TABLE ' || ${t} || ' DISABLE RULE ' || quote_ident(r.rulename) || ';' end,` +
    ` ${comment("RULE", `quote_ident(r.rulename) || ' ON ' || ${t}`, "obj_description(r.oid, 'pg_rewrite')")})` +
    " from pg_rewrite r join pg_class c on c.oid = r.ev_class join pg_namespace n on n.oid = c.relnamespace" +
    ` where n.nspname = ${s} and r.rulename = ${n}${tableName ? ` and c.relname = ${literal(tableName)}` : ""} order by r.oid limit 1`
  );
}

function eventTrigger(n: string): string {
  const name = "quote_ident(e.evtname)";
  return (
    `select concat_ws(${NL}, 'CREATE EVENT TRIGGER ' || ${name} || ' ON ' || e.evtevent,` +
    " case when e.evttags is not null then '  WHEN TAG IN (' || (select string_agg(quote_literal(x), ', ') from unnest(e.evttags) x) || ')' end," +
    " '  EXECUTE FUNCTION ' || e.evtfoid::regproc::text || '();'," +
    ` case e.evtenabled when 'D' then 'ALTER EVENT TRIGGER ' || ${name} || ' DISABLE;' when 'R' then 'ALTER EVENT TRIGGER ' || ${name} || ' ENABLE REPLICA;'` +
    ` when 'A' then 'ALTER EVENT TRIGGER ' || ${name} || ' ENABLE ALWAYS;' end, ${comment("EVENT TRIGGER", name, "obj_description(e.oid, 'pg_event_trigger')")})` +
    ` from pg_event_trigger e where e.evtname = ${n}`
  );
}

function foreignDataWrapper(n: string, withGrants: boolean): string {
  return (
    `select concat_ws(${NL}, ` +
    "'CREATE FOREIGN DATA WRAPPER ' || quote_ident(w.fdwname) || coalesce(' HANDLER ' || nullif(w.fdwhandler, 0)::regproc::text, '')" +
    " || coalesce(' VALIDATOR ' || nullif(w.fdwvalidator, 0)::regproc::text, '') || coalesce(' OPTIONS (' || " + options("w.fdwoptions") + " || ')', '') || ';'" +
    (withGrants ? `, ${privilegeLines("w.fdwacl", "F", "w.fdwowner", "'FOREIGN DATA WRAPPER ' || quote_ident(w.fdwname)")}` : "") +
    ")" +
    ` from pg_foreign_data_wrapper w where w.fdwname = ${n}`
  );
}

function server(n: string, withGrants: boolean): string {
  return (
    `select concat_ws(${NL}, ` +
    "'CREATE SERVER ' || quote_ident(s.srvname) || coalesce(' TYPE ' || quote_literal(s.srvtype), '') || coalesce(' VERSION ' || quote_literal(s.srvversion), '')" +
    " || ' FOREIGN DATA WRAPPER ' || quote_ident(w.fdwname) || coalesce(' OPTIONS (' || " + options("s.srvoptions") + " || ')', '') || ';'" +
    (withGrants ? `, ${privilegeLines("s.srvacl", "S", "s.srvowner", "'FOREIGN SERVER ' || quote_ident(s.srvname)")}` : "") +
    ")" +
    ` from pg_foreign_server s join pg_foreign_data_wrapper w on w.oid = s.srvfdw where s.srvname = ${n}`
  );
}

function publication(n: string): string {
  const tables =
    "(select string_agg('TABLE ONLY ' || quote_ident(tn.nspname) || '.' || quote_ident(tc.relname)" +
    " || coalesce(' (' || (select string_agg(quote_ident(a.attname), ', ' order by a.attnum) from pg_attribute a where a.attrelid = pr.prrelid and a.attnum = any(pr.prattrs)) || ')', '')" +
    " || coalesce(' WHERE (' || pg_get_expr(pr.prqual, pr.prrelid) || ')', ''), ', ' order by tn.nspname, tc.relname)" +
    " from pg_publication_rel pr join pg_class tc on tc.oid = pr.prrelid join pg_namespace tn on tn.oid = tc.relnamespace where pr.prpubid = p.oid)";
  const schemas =
    "(select 'TABLES IN SCHEMA ' || string_agg(quote_ident(sn.nspname), ', ' order by sn.nspname)" +
    " from pg_publication_namespace pn join pg_namespace sn on sn.oid = pn.pnnspid where pn.pnpubid = p.oid)";
  return (
    `select concat_ws(${NL}, 'CREATE PUBLICATION ' || quote_ident(p.pubname) || case when p.puballtables then ' FOR ALL TABLES'` +
    ` else coalesce(' FOR ' || nullif(concat_ws(', ', ${tables}, ${schemas}), ''), '') end` +
    " || ' WITH (publish = ' || quote_literal(concat_ws(', ', case when p.pubinsert then 'insert' end, case when p.pubupdate then 'update' end," +
    " case when p.pubdelete then 'delete' end, case when p.pubtruncate then 'truncate' end))" +
    " || case when p.pubviaroot then ', publish_via_partition_root = true' else '' end || ');'," +
    ` ${comment("PUBLICATION", "quote_ident(p.pubname)", "obj_description(p.oid, 'pg_publication')")})` +
    ` from pg_publication p where p.pubname = ${n}`
  );
}

function subscription(n: string): string {
  return (
    `select 'CREATE SUBSCRIPTION ' || quote_ident(s.subname) || ${NL} || '  CONNECTION ''host=... dbname=... user=...''' || ${NL}` +
    ` || '  PUBLICATION ' || (select string_agg(quote_ident(x), ', ') from unnest(s.subpublications) x) || ${NL}` +
    " || '  WITH (enabled = ' || s.subenabled::text || ', ' || coalesce('slot_name = ' || quote_literal(s.subslotname), 'slot_name = NONE')" +
    " || ', synchronous_commit = ' || quote_literal(s.subsynccommit) || ');'" +
    ` from pg_subscription s where s.subname = ${n} and s.subdbid = (select oid from pg_database where datname = current_database())`
  );
}

/** The script type a caller names, in the form the generators are keyed by. */
export function scriptType(type: string): string {
  const t = type.trim().toUpperCase().replace(/ +/g, "_");
  if (t === "DOMAIN") return "TYPE";
  if (t === "USER") return "ROLE";
  return t;
}

/**
 * The catalogue query whose one text value is the object's script. The script is
 * written under an empty search_path, as pg_dump writes: every name outside
 * pg_catalog comes out qualified, so the script means the same in any session.
 * The session's own path is back in place when the query ends.
 */
export function ddlQuery(request: DdlRequest): string {
  const inner = scriptQuery(request, "cfg.schema");
  // the script is read from a row of cfg, so it is written after cfg has cleared the path
  return (
    "select q.script from (select (select x.script from (" + inner + ") x(script) where cfg.cleared is not null) as script," +
    " set_config('search_path', cfg.path, true) as restored" +
    ` from (select current_setting('search_path') as path, ${schemaExpression(request.schema)} as schema, set_config('search_path', '', true) as cleared offset 0) cfg offset 0) q`
  );
}

function scriptQuery(request: DdlRequest, s: string): string {
  const n = literal(request.name);
  const extra = request.extra ?? null;
  const g = request.privileges !== false;
  switch (scriptType(request.type)) {
    case "TABLE": return table(s, n, g);
    case "VIEW": return view(s, n, false, g);
    case "MATERIALIZED_VIEW": return view(s, n, true, g);
    case "INDEX":
      return (
        `select concat_ws(${NL}, pg_get_indexdef(c.oid) || ';',` +
        " (select 'ALTER TABLE ONLY ' || quote_ident(n.nspname) || '.' || quote_ident(tc.relname) || ' CLUSTER ON ' || quote_ident(c.relname) || ';' from pg_index i join pg_class tc on tc.oid = i.indrelid where i.indexrelid = c.oid and i.indisclustered)," +
        " (select 'ALTER TABLE ONLY ' || quote_ident(n.nspname) || '.' || quote_ident(tc.relname) || ' REPLICA IDENTITY USING INDEX ' || quote_ident(c.relname) || ';' from pg_index i join pg_class tc on tc.oid = i.indrelid where i.indexrelid = c.oid and i.indisreplident)," +
        ` ${comment("INDEX", qi("n.nspname", "c.relname"), "obj_description(c.oid, 'pg_class')")})` +
        ` from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = ${s} and c.relname = ${n} and c.relkind in ('i', 'I')`
      );
    case "SEQUENCE": return sequence(s, n, g);
    case "FUNCTION": return routines(s, n, "'f', 'w'", extra, g);
    case "PROCEDURE": return routines(s, n, "'p'", extra, g);
    case "AGGREGATE": return aggregate(s, n, extra, g);
    case "TRIGGER": return trigger(s, n, extra);
    case "CONSTRAINT": return constraint(s, n, extra);
    case "TYPE": return type(s, n, g);
    case "SCHEMA":
      return (
        `select concat_ws(${NL}, 'CREATE SCHEMA ' || quote_ident(n.nspname) || ' AUTHORIZATION ' || quote_ident(pg_get_userbyid(n.nspowner)) || ';',` +
        ` ${comment("SCHEMA", "quote_ident(n.nspname)", "obj_description(n.oid, 'pg_namespace')")}` +
        (g ? `, ${privilegeLines("n.nspacl", "n", "n.nspowner", "'SCHEMA ' || quote_ident(n.nspname)")}` : "") +
        `) from pg_namespace n where n.nspname = ${n}`
      );
    case "EXTENSION":
      return (
        `select concat_ws(${NL}, 'CREATE EXTENSION IF NOT EXISTS ' || quote_ident(e.extname) || ' WITH SCHEMA ' || quote_ident(n.nspname) || ' VERSION ' || quote_literal(e.extversion) || ';',` +
        ` ${comment("EXTENSION", "quote_ident(e.extname)", "obj_description(e.oid, 'pg_extension')")})` +
        ` from pg_extension e join pg_namespace n on n.oid = e.extnamespace where e.extname = ${n}`
      );
    case "ROLE": return role(n);
    case "DATABASE": return database(n);
    case "COLLATION": return collation(s, n);
    case "TEXT_SEARCH_CONFIGURATION": return textSearchConfiguration(s, n);
    case "TEXT_SEARCH_DICTIONARY": return textSearchDictionary(s, n);
    case "RULE": return rule(s, n, extra);
    case "POLICY": return policy(s, n, extra);
    case "EVENT_TRIGGER": return eventTrigger(n);
    case "FOREIGN_DATA_WRAPPER": return foreignDataWrapper(n, g);
    case "SERVER": return server(n, g);
    case "PUBLICATION": return publication(n);
    case "SUBSCRIPTION": return subscription(n);
    case "TABLESPACE":
      return (
        "select 'CREATE TABLESPACE ' || quote_ident(s.spcname) || ' OWNER ' || quote_ident(pg_get_userbyid(s.spcowner)) || ' LOCATION ' || quote_literal(pg_tablespace_location(s.oid)) || ';'" +
        ` from pg_tablespace s where s.spcname = ${n}`
      );
    default:
      throw new DdlError(`Tazlo IDE cannot script a ${request.type.trim().toLowerCase().replace(/_/g, " ")} yet.`);
  }
}

/** Every script type the generator knows. */
export const SCRIPT_TYPES = [
  "TABLE", "VIEW", "MATERIALIZED_VIEW", "INDEX", "SEQUENCE", "FUNCTION", "PROCEDURE", "AGGREGATE", "TRIGGER", "CONSTRAINT",
  "TYPE", "SCHEMA", "EXTENSION", "ROLE", "DATABASE", "COLLATION", "TEXT_SEARCH_CONFIGURATION", "TEXT_SEARCH_DICTIONARY",
  "RULE", "POLICY", "EVENT_TRIGGER", "FOREIGN_DATA_WRAPPER", "SERVER", "PUBLICATION", "SUBSCRIPTION", "TABLESPACE",
] as const;
