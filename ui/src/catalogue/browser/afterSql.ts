// SQL windows tell the Object Browser what their DDL touched. The browser
// reads on pooled sessions, so DDL inside an open transaction is read only
// after it is committed.
import type { Connection } from "../../connection/model";
import { currentConnection } from "../../shell/services/windowManager";
import { objectActions } from "../install";
import type { GroupId } from "../objectTypes";
import { groupsTouchedBySql } from "../touchedGroups";
import { whileRereading } from "./store";

const uncommitted = new Map<string, Set<GroupId>>();

type Reread = (c: Connection, groups: GroupId[]) => Promise<void>;

const rereadShown: Reread = async (c, groups) => {
  // The tree holds the groups of the active connection only.
  if (currentConnection()?.id !== c.id) return;
  await whileRereading(groups, () => objectActions().refreshGroups(c, groups));
};

/** After a SQL window ran `sql`; `transactionOpen` is the session's state afterwards. */
export async function objectBrowserAfterSql(c: Connection | null, sql: string, transactionOpen: boolean, reread: Reread = rereadShown): Promise<void> {
  if (!c) return;
  const touched = groupsTouchedBySql(sql);
  const pending = uncommitted.get(c.id) ?? new Set<GroupId>();
  for (const g of touched) pending.add(g);
  if (transactionOpen) {
    if (pending.size) uncommitted.set(c.id, pending);
    return;
  }
  uncommitted.delete(c.id);
  if (pending.size) await reread(c, [...pending]);
}

/** After a SQL window's Commit or Rollback button. */
export async function objectBrowserAfterTransaction(c: Connection | null, committed: boolean, reread: Reread = rereadShown): Promise<void> {
  if (!c) return;
  const pending = uncommitted.get(c.id);
  uncommitted.delete(c.id);
  if (committed && pending?.size) await reread(c, [...pending]);
}
