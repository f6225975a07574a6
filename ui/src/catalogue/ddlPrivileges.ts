// The GRANT and REVOKE lines of an object's script, as pg_dump writes an
// object's privileges: what its ACL takes away from its owner's defaults,
// then what it adds, in the ACL's own order. Revokes name the privileges
// (not ALL) and also take away what this database's default privileges would
// add on creation, so the script rebuilds the same ACL in a fresh database
// and in this one. Each builder is an SQL expression whose text value is the
// lines, or null when there is nothing to write.

const NL = "E'\\n'";

const roleName = (oid: string) => `case when ${oid} = 0 then 'PUBLIC' else quote_ident(pg_get_userbyid(${oid})) end`;

/** pg_default_acl's letter for acldefault's. */
const DEFAULT_ACL_KIND: Record<string, string> = { r: "r", s: "S", f: "f", T: "T", n: "n" };

/** One GRANT per ACL item and grant option, from a grantor other than the owner as that grantor. */
function grants(acl: string, base: string | null, target: string, owner: string, privilege: (name: string) => string, key = "0"): string {
  const line =
    `'GRANT ' || string_agg(${privilege("e.privilege_type")}, ', ' order by e.n) || ' ON ' || ${target} || ' TO ' || ${roleName("e.grantee")}` +
    " || case when e.is_grantable then ' WITH GRANT OPTION' else '' end || ';'";
  const asGrantor =
    `case when e.grantor <> ${owner} then 'SET SESSION AUTHORIZATION ' || quote_ident(pg_get_userbyid(e.grantor)) || ';' || ${NL} || ${line}` +
    ` || ${NL} || 'RESET SESSION AUTHORIZATION;' else ${line} end`;
  const notDefault = base
    ? " where e.is_grantable or not exists (select 1 from aclexplode(" + base + ") d" +
      " where d.grantee = e.grantee and d.grantor = e.grantor and d.privilege_type = e.privilege_type)"
    : "";
  return (
    `select 1 as k, ${key} as sub, g.pos, e.is_grantable as wgo, ${asGrantor} as line` +
    ` from unnest(${acl}) with ordinality g(item, pos) cross join lateral aclexplode(array[g.item]) with ordinality e(grantor, grantee, privilege_type, is_grantable, n)` +
    notDefault +
    " group by g.pos, e.grantor, e.grantee, e.is_grantable"
  );
}

/** The privileges of `base` (a set of aclexplode rows) the object does not hold, revoked per grantee. */
function revokes(acl: string, base: string, builtIn: string, target: string, owner: string): string {
  return (
    `select 0 as k, 0 as sub, min(b.rank) as pos, false as wgo, 'REVOKE ' || string_agg(distinct b.privilege_type, ', ') || ' ON ' || ${target}` +
    ` || ' FROM ' || ${roleName("b.grantee")} || ';' as line from (${base}) b` +
    ` where b.grantor = ${owner} and not exists (select 1 from aclexplode(coalesce(${acl}, ${builtIn})) h` +
    " where h.grantee = b.grantee and h.grantor = b.grantor and h.privilege_type = b.privilege_type)" +
    " group by b.grantee"
  );
}

const lines = (parts: string) => `(select string_agg(x.line, ${NL} order by x.k, x.sub, x.pos, x.wgo) from (${parts}) x)`;

/**
 * The privilege lines of an object. `kind` is acldefault's letter (r, s, f, n, T,
 * F, S); `target` an SQL expression such as `'TABLE ' || name`; `schema` the oid
 * expression of the object's schema, for the default privileges given in it.
 */
export function privilegeLines(acl: string, kind: string, owner: string, target: string, schema = "0"): string {
  const builtIn = `acldefault('${kind}', ${owner})`;
  const defaultKind = DEFAULT_ACL_KIND[kind];
  const base =
    `select 0 as rank, d.grantor, d.grantee, d.privilege_type from aclexplode(${builtIn}) d` +
    (defaultKind
      ? ` union all select case when da.defaclnamespace = 0 then 1 else 2 end, d.grantor, d.grantee, d.privilege_type` +
        ` from pg_default_acl da cross join lateral aclexplode(da.defaclacl) d` +
        ` where da.defaclrole = ${owner} and da.defaclobjtype = '${defaultKind}' and da.defaclnamespace in (0, ${schema})`
      : "");
  return lines(`${revokes(acl, base, builtIn, target, owner)} union all ${grants(acl, builtIn, target, owner, (p) => p)}`);
}

/** The column grants of the relation `rel` (columns have no default privileges), by column. */
export function columnPrivilegeLines(rel: string, owner: string, target: string): string {
  return (
    `(select string_agg(y.lines, ${NL} order by y.attnum) from (select a.attnum, ${lines(
      grants("a.attacl", null, target, owner, (p) => `${p} || ' (' || quote_ident(a.attname) || ')'`),
    )} as lines from pg_attribute a where a.attrelid = ${rel} and a.attnum > 0 and not a.attisdropped and a.attacl is not null) y)`
  );
}
