// The Reports panel: the saved reports and dashboards of the user's folders.
import { useEffect, useRef, useState } from "react";
import { onSourceFileWritten } from "../files/sourceFiles";
import type { MenuEntry } from "../shell/services/contextMenu";
import { shellExtensions } from "../shell/services/extensions";
import { prefs } from "../shell/services/prefs";
import { newDashboardWindow, openDashboardFile } from "../dashboards/app";
import { FileTree, type Row, type TreeControl } from "../worksheet/filing/FileTree";
import { newReportWindow, openReportFile } from "./app";
import { keptExtension, panelRoots } from "./panelRoots";

const isDashboard = (path: string) => /\.tazlodashboard$/i.test(path);
const isSaved = (path: string) => /\.(tazloreport|tazlodashboard)$/i.test(path);

export function ReportsPanel() {
  const [, setPrefTick] = useState(0);
  const [reload, setReload] = useState(0);
  const tree = useRef<TreeControl>({});
  useEffect(() => prefs().subscribe(() => setPrefTick((n) => n + 1)), []);
  useEffect(() => onSourceFileWritten((path: string) => { if (isSaved(String(path))) setReload((n) => n + 1); }), []);
  const roots = panelRoots((k) => prefs().get(k));
  const open = (path: string) => void (isDashboard(path) ? openDashboardFile(path) : openReportFile(path));
  const menu = (node: Row | null): MenuEntry[] => {
    const m: MenuEntry[] = [];
    if (node && !node.isDir) m.push({ kind: "item", label: "Open", shortcut: "Enter", action: () => open(node.path) }, { kind: "separator" });
    m.push(
      { kind: "item", label: "New Report", action: () => void newReportWindow() },
      { kind: "item", label: "New Dashboard", action: () => void newDashboardWindow() },
    );
    if (node?.root) m.push({ kind: "item", label: "Change Folders…", action: () => shellExtensions().openPreferences?.("files.directories") });
    m.push({ kind: "separator" });
    return m;
  };
  return (
    <div className="tazlo-files-panel" data-panel-body="reports">
      <div className="tazlo-panel-toolbar report-panel-toolbar">
        <button type="button" className="tazlo-button" onClick={() => void newReportWindow()}>New report</button>
        <button type="button" className="tazlo-button" onClick={() => void newDashboardWindow()}>New dashboard</button>
        <button type="button" className="tazlo-button" disabled={!roots.length} title="A folder inside the chosen folder (else the first one)" onClick={() => tree.current.newFolder?.()}>New folder</button>
        <button type="button" className="tazlo-button" onClick={() => setReload((n) => n + 1)}>Refresh</button>
      </div>
      {roots.length ? (
        <FileTree id="reports" label="Reports" roots={roots} extensions={["tazloreport", "tazlodashboard"]} reloadKey={reload} open={open} menu={menu}
          control={tree.current} forcedExtension={keptExtension} />
      ) : (
        <div className="tazlo-panel-empty">
          <p>Saved reports and dashboards are listed here. Choose their folders in Preferences › Files › Directories (Reports, Dashboards).</p>
          <button type="button" className="tazlo-button" onClick={() => shellExtensions().openPreferences?.("files.directories")}>Open Preferences…</button>
        </div>
      )}
    </div>
  );
}
