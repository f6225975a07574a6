// The catalogue joins the shell: the object groups of a new connection,
// the object-action handler, its dialogs and the Object Browser.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import "./catalogue.css";
import { call } from "../commands/client";
import { writeTextFile } from "../platform/fs";
import { useShell } from "../shell/shellStore";
import { subscribePreferences } from "../shell/preferenceSource";
import { registerPanel } from "../shell/main/Panels";
import { choose, confirm, prompt } from "../shell/services/dialogs";
import { defaultFolder, saveFileDialog } from "../shell/services/desktop";
import { extendShell, shellExtensions } from "../shell/services/extensions";
import { notify, setStatus, showError } from "../shell/services/messages";
import { pref } from "../shell/services/prefs";
import { currentConnection, openSqlWindow } from "../shell/services/windowManager";
import { ObjectActions, type ActionRequest } from "./handler";
import { actionCaption, argumentsOfLabel } from "./objectTypes";
import type { Connection } from "../connection/model";
import { profileTable } from "../profile/start";
import { openFromObjectAction } from "../pgtools/install";
import { openTableData } from "../tabledata/install";
import { ObjectDialogHost, useObjectDialogs } from "./ObjectDialogs";
import { ObjectBrowser } from "./browser/ObjectBrowser";
import { installDependencies } from "./dependencies/install";
import { whileLoading } from "./browser/store";
import { copyText } from "../shell/services/desktop";
import { connectionClosing, describeObject, installObjectWindows, openProperties, refOfRequest } from "./properties/install";

/** Windows of other areas that object actions open (data profile, backup, …). */
export type ObjectWindowOpener = (c: Connection, request: ActionRequest) => void | boolean;
const windows = new Map<string, ObjectWindowOpener>();

export function registerObjectWindow(action: string, open: ObjectWindowOpener): () => void {
  windows.set(action, open);
  return () => void (windows.get(action) === open && windows.delete(action));
}

let handler: ObjectActions | null = null;

export function objectActions(): ObjectActions {
  if (!handler) {
    handler = new ObjectActions({
      connection: currentConnection,
      call: (command, args) => call(command, args),
      guard: async (c, sql, options) => (shellExtensions().guard ? shellExtensions().guard!(c, sql, options) : true),
      confirm: (o) => confirm(o),
      prompt: (o) => prompt(o),
      pref: (key, id) => pref(key, id),
      setStatus,
      info: (text) => notify.info(text),
      showError,
      openSqlWindow: (o) => void openSqlWindow(o),
      saveDialog: (o) => saveFileDialog(o),
      writeTextFile: (path, text) => writeTextFile(path, text),
      defaultFolder,
      setGroups: (groups) => useShell.setState({ objectGroups: groups }),
      ddlRan: (c) => shellExtensions().ddlRan?.(c),
      openMaintenance: (connection, target) => useObjectDialogs.setState({ open: { kind: "maintenance", connection, target } }),
      openTestData: (connection, table, schema) => useObjectDialogs.setState({ open: { kind: "testData", connection, table, schema } }),
      openWindow: (action, c, request) => {
        const open = windows.get(action);
        if (!open) return false;
        return open(c, request) !== false;
      },
    });
  }
  return handler;
}

let installed = false;

export function installCatalogue(): void {
  if (installed) return;
  installed = true;
  extendShell({ loadObjectGroups: (c) => whileLoading(() => objectActions().loadGroups(c)), rollBackPreviews: (id) => connectionClosing(id) }, "the catalogue");
  registerPanel("objects", ObjectBrowser);
  installDependencies();
  registerObjectWindow("dataProfile", (c, r) => void profileTable({ connection: c, connectionId: c.id, schema: r.schema ?? undefined, name: r.name }));
  // Routines open in the Program Unit window, with their schema and arguments.
  for (const action of ["edit", "viewScript"] as const)
    registerObjectWindow(action, (c, r) => {
      const open = shellExtensions().openProgramUnit;
      if (!open) return void notify.info(`${actionCaption(action, r.group)} is not available yet.`);
      void (async () => {
        const owner = r.schema || (await call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: c, sql: "select current_schema()" }))
          .results?.[0]?.rows?.[0]?.[0] || "public";
        await open({ owner, name: r.name, type: r.group === "procedures" ? "PROCEDURE" : "FUNCTION", signature: argumentsOfLabel(r.name, r.extra ?? undefined) ?? null }, { readOnly: action === "viewScript" });
      })().catch(showError);
    });
  registerObjectWindow("editData", (c, r) => void (async () => {
    const schema = r.schema || (await call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: c, sql: "select current_schema()" }))
      .results?.[0]?.rows?.[0]?.[0] || "public";
    openTableData(schema, r.name, c.id);
  })().catch(showError));
  for (const action of ["backup", "restore"] as const)
    registerObjectWindow(action, (_c, r) => void openFromObjectAction(action, r.group, r.selected?.length ? r.selected.map((i) => i.name) : [r.name], r.schema ?? null, null));
  installObjectWindows({
    call: (command, args) => call(command, args),
    guard: async (c, sql, options) => (shellExtensions().guard ? shellExtensions().guard!(c, sql, options) : true),
    confirm: (o) => confirm(o),
    choose: (o) => choose(o),
    copyText,
    info: (text) => notify.info(text),
    ddlRan: (c) => shellExtensions().ddlRan?.(c),
  });
  registerObjectWindow("properties", (c, r) => void openProperties(c, refOfRequest(r), (t) => notify.info(t)));
  registerObjectWindow("describe", (c, r) => {
    if (!["tables", "views", "materializedViews"].includes(r.group)) return false;
    if (r.schema) return describeObject(c, r, r.schema);
    void call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: c, sql: "select current_schema()", binds: {}, maxRows: 1 })
      .then((a) => describeObject(c, r, a.results[0]?.rows?.[0]?.[0] ?? "public"))
      .catch(showError);
    return true;
  });
  // a group turned on or off in the preferences shows or goes at once
  subscribePreferences(() => {
    if (useShell.getState().objectGroups.length || currentConnection()) objectActions().publish();
  });
  useObjectDialogs.setState({
    services: { call: (command, args) => call(command, args), confirm: (o) => confirm(o), openSqlWindow: (o) => void openSqlWindow(o) },
  });
  const host = document.createElement("div");
  host.id = "tazlo-object-dialogs";
  // before the shell root: the shell's questions asked from these dialogs stack above them
  document.body.insertBefore(host, document.body.firstChild);
  createRoot(host).render(createElement(ObjectDialogHost));
}
