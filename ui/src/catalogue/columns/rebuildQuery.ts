// The one query that reads everything a table rebuild must put back, as one
// JSON document; what cannot be put back comes as blockers.
import { literal, schemaExpression } from "../quoting";

const grantsOf = (acl: string, owner: string) =>
  `(select coalesce(json_agg(json_build_object('grantee', coalesce(g.rolname, 'PUBLIC'), 'privilege', x.privilege_type, 'grantable', x.is_grantable) order by coalesce(g.rolname, 'PUBLIC'), x.privilege_type), '[]') from aclexplode(${acl}) x left join pg_roles g on g.oid = x.grantee where x.grantee <> ${owner})`;

export function rebuildQuery(schema: string | null | undefined, table: string): string {
  return `with recursive t as (
  select c.* from pg_class c join pg_namespace n on n.oid = c.relnamespace
  where n.nspname = ${schemaExpression(schema)} and c.relname = ${literal(table)} and c.relkind in ('r', 'p')
), deps(oid, depth) as (
  select r.ev_class, 1 from t join pg_depend d on d.refobjid = t.oid and d.classid = 'pg_rewrite'::regclass and d.refclassid = 'pg_class'::regclass
  join pg_rewrite r on r.oid = d.objid where r.ev_class <> t.oid
  union all
  select r.ev_class, deps.depth + 1 from deps join pg_depend d on d.refobjid = deps.oid and d.classid = 'pg_rewrite'::regclass and d.refclassid = 'pg_class'::regclass
  join pg_rewrite r on r.oid = d.objid where r.ev_class <> deps.oid and deps.depth < 50
), views as (
  select v.oid, max(deps.depth) as depth from deps join pg_class v on v.oid = deps.oid group by v.oid
)
select json_build_object(
  'schema', n.nspname, 'name', t.relname, 'owner', pg_get_userbyid(t.relowner),
  'unlogged', t.relpersistence = 'u', 'tablespace', ts.spcname, 'comment', obj_description(t.oid, 'pg_class'),
  'rowSecurity', t.relrowsecurity, 'forceRowSecurity', t.relforcerowsecurity,
  'options', coalesce(to_json(t.reloptions), '[]'), 'toastOptions', coalesce((select to_json(tc.reloptions) from pg_class tc where tc.oid = t.reltoastrelid), '[]'),
  'replicaIdentity', t.relreplident,
  'replicaIndex', (select ci.relname from pg_index i join pg_class ci on ci.oid = i.indexrelid where i.indrelid = t.oid and i.indisreplident limit 1),
  'clusterIndex', (select ci.relname from pg_index i join pg_class ci on ci.oid = i.indexrelid where i.indrelid = t.oid and i.indisclustered limit 1),
  'columns', (select coalesce(json_agg(json_build_object(
      'name', a.attname, 'type', format_type(a.atttypid, a.atttypmod), 'notNull', a.attnotnull,
      'default', case when a.attgenerated = '' then pg_get_expr(d.adbin, d.adrelid) end,
      'identity', nullif(a.attidentity, ''), 'generated', nullif(a.attgenerated, ''),
      'expression', case when a.attgenerated <> '' then pg_get_expr(d.adbin, d.adrelid) end,
      'collation', case when a.attcollation <> ty.typcollation then (select quote_ident(cn.nspname) || '.' || quote_ident(co.collname) from pg_collation co join pg_namespace cn on cn.oid = co.collnamespace where co.oid = a.attcollation) end,
      'comment', col_description(t.oid, a.attnum),
      'storage', case when a.attstorage <> ty.typstorage then a.attstorage::text end,
      'compression', nullif(a.attcompression::text, ''),
      'attributeOptions', coalesce(to_json(a.attoptions), '[]'),
      'statisticsTarget', coalesce(a.attstattarget, -1),
      'sequence', case when a.attidentity <> '' then (select json_build_object('schema', sn.nspname, 'name', sc.relname, 'start', s.seqstart::text, 'increment', s.seqincrement::text,
          'min', s.seqmin::text, 'max', s.seqmax::text, 'cache', s.seqcache::text, 'cycle', s.seqcycle)
        from pg_sequence s join pg_class sc on sc.oid = s.seqrelid join pg_namespace sn on sn.oid = sc.relnamespace
        where s.seqrelid = pg_get_serial_sequence(quote_ident(n.nspname) || '.' || quote_ident(t.relname), a.attname)::regclass) end,
      'grants', case when a.attacl is null then '[]'::json else ${grantsOf("a.attacl", "t.relowner")} end
    ) order by a.attnum), '[]') from pg_attribute a join pg_type ty on ty.oid = a.atttypid left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
    where a.attrelid = t.oid and a.attnum > 0 and not a.attisdropped),
  'constraints', (select coalesce(json_agg(json_build_object('name', k.conname, 'definition', pg_get_constraintdef(k.oid), 'comment', obj_description(k.oid, 'pg_constraint'))
      order by case k.contype when 'p' then 1 when 'u' then 2 when 'x' then 3 when 'c' then 4 else 5 end, k.conname), '[]')
    from pg_constraint k where k.conrelid = t.oid and k.contype in ('p', 'u', 'x', 'c', 'f')),
  'indexes', (select coalesce(json_agg(json_build_object('name', ci.relname, 'definition', pg_get_indexdef(i.indexrelid), 'comment', obj_description(i.indexrelid, 'pg_class')) order by ci.relname), '[]')
    from pg_index i join pg_class ci on ci.oid = i.indexrelid where i.indrelid = t.oid and not exists (select from pg_constraint k where k.conindid = i.indexrelid and k.conrelid = t.oid)),
  'triggers', (select coalesce(json_agg(json_build_object('name', g.tgname, 'definition', pg_get_triggerdef(g.oid), 'enabled', g.tgenabled::text, 'comment', obj_description(g.oid, 'pg_trigger')) order by g.tgname), '[]')
    from pg_trigger g where g.tgrelid = t.oid and not g.tgisinternal),
  'policies', (select coalesce(json_agg(json_build_object('name', p.polname, 'command', case p.polcmd when 'r' then 'SELECT' when 'a' then 'INSERT' when 'w' then 'UPDATE' when 'd' then 'DELETE' else 'ALL' end,
      'permissive', p.polpermissive, 'roles', (select coalesce(json_agg(case when r = 0 then 'PUBLIC' else pg_get_userbyid(r) end order by case when r = 0 then 'PUBLIC' else pg_get_userbyid(r)::text end), '[]') from unnest(p.polroles) r),
      'using', pg_get_expr(p.polqual, p.polrelid), 'check', pg_get_expr(p.polwithcheck, p.polrelid), 'comment', obj_description(p.oid, 'pg_policy')) order by p.polname), '[]')
    from pg_policy p where p.polrelid = t.oid),
  'grants', case when t.relacl is null then '[]'::json else ${grantsOf("t.relacl", "t.relowner")} end,
  'referencingKeys', (select coalesce(json_agg(json_build_object('schema', fn.nspname, 'table', fc.relname, 'name', k.conname, 'definition', pg_get_constraintdef(k.oid), 'comment', obj_description(k.oid, 'pg_constraint')) order by fn.nspname, fc.relname, k.conname), '[]')
    from pg_constraint k join pg_class fc on fc.oid = k.conrelid join pg_namespace fn on fn.oid = fc.relnamespace where k.contype = 'f' and k.confrelid = t.oid and k.conrelid <> t.oid),
  'ownedSequences', (select coalesce(json_agg(json_build_object('schema', sn.nspname, 'name', sc.relname, 'column', a.attname) order by sc.relname), '[]')
    from pg_depend d join pg_class sc on sc.oid = d.objid and sc.relkind = 'S' join pg_namespace sn on sn.oid = sc.relnamespace join pg_attribute a on a.attrelid = t.oid and a.attnum = d.refobjsubid
    where d.classid = 'pg_class'::regclass and d.refclassid = 'pg_class'::regclass and d.refobjid = t.oid and d.deptype = 'a'),
  'views', (select coalesce(json_agg(json_build_object('schema', vn.nspname, 'name', v.relname, 'kind', v.relkind::text, 'depth', w.depth,
      'definition', case when v.relkind = 'v' then pg_get_viewdef(v.oid) end, 'options', coalesce(to_json(v.reloptions), '[]'), 'owner', pg_get_userbyid(v.relowner),
      'comment', obj_description(v.oid, 'pg_class'),
      'columnComments', (select coalesce(json_agg(json_build_object('column', va.attname, 'comment', col_description(v.oid, va.attnum)) order by va.attnum), '[]') from pg_attribute va where va.attrelid = v.oid and va.attnum > 0 and col_description(v.oid, va.attnum) is not null),
      'grants', case when v.relacl is null then '[]'::json else ${grantsOf("v.relacl", "v.relowner")} end,
      'triggers', (select count(*) from pg_trigger g where g.tgrelid = v.oid and not g.tgisinternal),
      'rules', (select count(*) from pg_rewrite r where r.ev_class = v.oid and r.rulename <> '_RETURN'),
      'defaults', (select count(*) from pg_attrdef ad where ad.adrelid = v.oid),
      'labels', (select count(*) from pg_seclabel l where l.objoid = v.oid and l.classoid = 'pg_class'::regclass))
    order by w.depth, vn.nspname, v.relname), '[]')
    from views w join pg_class v on v.oid = w.oid join pg_namespace vn on vn.oid = v.relnamespace),
  'partitioned', t.relkind = 'p', 'partition', t.relispartition, 'typed', t.reloftype <> 0,
  'inherits', exists (select from pg_inherits i where i.inhrelid = t.oid), 'inherited', exists (select from pg_inherits i where i.inhparent = t.oid),
  'rules', (select count(*) from pg_rewrite r where r.ev_class = t.oid),
  'published', exists (select from pg_publication_tables pt where pt.schemaname = n.nspname and pt.tablename = t.relname),
  'labels', (select count(*) from pg_seclabel l where l.objoid = t.oid and l.classoid = 'pg_class'::regclass),
  'statistics', (select count(*) from pg_statistic_ext x where x.stxrelid = t.oid)
) as doc from t join pg_namespace n on n.oid = t.relnamespace left join pg_tablespace ts on ts.oid = t.reltablespace`;
}
