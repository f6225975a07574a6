// Bodies of the docked panels. The Open Windows list is the shell's own;
// the others belong to later areas and say so until they arrive.
import type { ComponentType, ReactNode } from "react";
import { FileText } from "lucide-react";
import type { PanelId } from "../docking/panelLayout";
import { useWorkspace, windowStatusTokens } from "../services/windowManager";
import { NamedRegistry } from "../services/namedRegistry";

const panelRenderers = new NamedRegistry<ComponentType>("Panels");

/** Later areas register the body of their panel. */
export function registerPanel(id: PanelId, component: ComponentType, owner = "an earlier install"): void {
  panelRenderers.register(id, component, owner);
}

const NOT_YET: Record<PanelId, string> = {
  objects: "",
  templates: "SQL templates are not available in this version yet.",
  files: "The file browser is not available in this version yet.",
  windows: "",
  assistant: "The AI Assistant is not available in this version yet.",
  reports: "Reports and dashboards are not available in this version yet.",
};

function OpenWindows() {
  const windows = useWorkspace((s) => s.windows);
  const activeId = useWorkspace((s) => s.activeId);
  if (!windows.length) return <div className="tazlo-panel-empty">No window is open.</div>;
  return (
    <ul className="tazlo-window-list" role="listbox" aria-label="Open windows">
      {windows.map((w) => {
        const tokens = windowStatusTokens(w);
        return (
          <li
            key={w.id}
            role="option"
            aria-selected={w.id === activeId}
            className={`tazlo-window-list-item${w.id === activeId ? " tazlo-active" : ""}`}
            onClick={() => useWorkspace.setState({ activeId: w.id })}
          >
            <FileText size={13} />
            <span className="tazlo-window-list-title">{w.title}</span>
            {tokens.length ? <span className="tazlo-window-list-state">{tokens.join(", ")}</span> : null}
          </li>
        );
      })}
    </ul>
  );
}

export function panelBody(id: PanelId): ReactNode {
  const R = panelRenderers.get(id);
  if (R) return <R />;
  if (id === "windows") return <OpenWindows />;
  return <div className="tazlo-panel-empty">{NOT_YET[id]}</div>;
}
