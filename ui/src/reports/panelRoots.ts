// The roots of the Reports panel: the reports folder, then the dashboards
// folder unless it is the same folder.
import type { TreeRoot } from "../worksheet/filing/FileTree";

const trimmed = (v: unknown) => (typeof v === "string" ? v.trim().replace(/[/\\]+$/, "") : "");
const same = (a: string, b: string) => a.replace(/[/\\]+/g, "/").toLowerCase() === b.replace(/[/\\]+/g, "/").toLowerCase();

export function panelRoots(pref: (key: string) => unknown): TreeRoot[] {
  const out: TreeRoot[] = [];
  const reports = trimmed(pref("files.directory.reports"));
  const dashboards = trimmed(pref("files.directory.dashboards"));
  if (reports) out.push({ path: reports, label: "Reports" });
  if (dashboards && !(reports && same(reports, dashboards))) out.push({ path: dashboards, label: "Dashboards" });
  return out;
}

/** The extension a renamed report or dashboard keeps. */
export const keptExtension = (name: string) => /\.(tazloreport|tazlodashboard)$/i.exec(name)?.[0];
