// The create dialog joins the shell: it is the window of the "new" object
// action and of the Create New entries; the main window's part runs it.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { call } from "../../commands/client";
import type { Connection } from "../../connection/model";
import { copyText } from "../../shell/services/desktop";
import { shellExtensions } from "../../shell/services/extensions";
import { notify, setStatus } from "../../shell/services/messages";
import { currentConnection, openSqlWindow } from "../../shell/services/windowManager";
import { isGroupId } from "../objectTypes";
import { groupsAfterChange } from "../touchedGroups";
import { createEntries } from "../objectTypes";
import { objectActions, registerObjectWindow } from "../install";
import { CreateDialogHost, useCreateDialog, type CreateServices, type CreateSubmission } from "./CreateDialog";
import { formOf } from "./forms";

const guard = async (c: Connection, sql: string, options: { windowTitle: string; script?: boolean }) =>
  (shellExtensions().guard ? shellExtensions().guard!(c, sql, options) : true);

async function reread(c: Connection, groups: string[]): Promise<void> {
  shellExtensions().ddlRan?.(c);
  // a new table brings its key's index and constraints with it
  const all = new Set(groups.filter(isGroupId).flatMap(groupsAfterChange));
  await objectActions().refreshGroups(c, [...all]);
}

/** The main window's part of Create: guard, one request, the groups again, then the routine's window or a word. */
export async function submitCreate(o: CreateSubmission): Promise<boolean> {
  const c = currentConnection();
  if (!c) throw new Error("Not connected to a database.");
  if (!(await guard(c, o.masked, { windowTitle: `New ${o.caption}`, script: true }))) return false;
  await call("execute_query", { connection: c, sql: o.script, binds: {}, maxRows: 1 });
  await reread(c, o.groups).catch(() => {}); // the object was made; a browser that could not read it again shows it at its next refresh
  const open = shellExtensions().openProgramUnit;
  if (o.programUnit && open) {
    const owner = o.schema || (await call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: c, sql: "select current_schema()", binds: {}, maxRows: 1 }))
      .results?.[0]?.rows?.[0]?.[0] || "public";
    await open({ owner, name: o.name, type: o.programUnit.type, signature: o.programUnit.signature }, { readOnly: false });
    return true;
  }
  const text = `${o.caption}${o.name ? ` ${o.name}` : ""} created.`;
  setStatus(text);
  notify.info(text);
  return true;
}

let installed = false;

export function installCreateDialog(): void {
  if (installed) return;
  installed = true;
  const services: CreateServices = {
    call: (command, args) => call(command, args),
    guard,
    openSqlWindow: (o) => void openSqlWindow(o),
    submit: submitCreate,
    reread: (c, groups) => reread(c, groups),
    copyText: (text) => void copyText(text).then((ok) => ok && setStatus("Copied the statements.")),
  };
  useCreateDialog.setState({ services });
  registerObjectWindow("new", (c, r) => {
    // a Create New entry names its form by id, with the values it starts with
    const entries = createEntries(r.group, r.name || null);
    const entry = entries.find((e) => e.id === r.extra) ?? entries.find((e) => e.id === r.group);
    const form = formOf(entry?.group ?? r.group);
    if (!form) return false;
    useCreateDialog.setState({ open: { connection: c, form, initial: entry?.initial, schema: r.schema ?? null } });
    return true;
  });
  const host = document.createElement("div");
  host.id = "tazlo-create-dialog";
  document.body.insertBefore(host, document.body.firstChild);
  createRoot(host).render(createElement(CreateDialogHost));
}
