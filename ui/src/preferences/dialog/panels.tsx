// Custom panels of the Preferences dialog: Import-Export Settings, Reset
// and Credentials.
import { useState } from "react";
import { call } from "../../commands/client";
import { readTextFile, writeTextFile } from "../../platform/fs";
import { openFileDialog, saveFileDialog } from "../../shell/services/desktop";
import type { PreferenceLayers } from "../layers";
import { EXPORT_GROUPS, type PreferencesStore } from "../store";
import { RESET_ENTRIES, type ConnectionSummary } from "./draft";

const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));
const FILTER = [{ name: "Tazlo IDE preferences", extensions: ["json"] }];

export function ImportExportPanel(props: {
  store: PreferencesStore;
  draft: PreferenceLayers;
  invalid: boolean;
  onImported(layers: PreferenceLayers): void;
  report(text: string): void;
}) {
  const { store, draft, invalid, onImported, report } = props;
  const [groups, setGroups] = useState<Set<string>>(() => new Set(EXPORT_GROUPS.map(([id]) => id)));
  const [includeWorkspace, setIncludeWorkspace] = useState(true);
  const [includeConnections, setIncludeConnections] = useState(false);
  const chosen = EXPORT_GROUPS.map(([id]) => id).filter((id) => groups.has(id));

  const doExport = async () => {
    try {
      const path = await saveFileDialog({ defaultPath: "tazlo-preferences.json", filters: FILTER });
      if (!path) return;
      await writeTextFile(path, store.exportSettings(chosen, { includeWorkspace, includeConnections, layers: draft }));
      report(`Preferences exported to ${path}`);
    } catch (e) {
      report(`Export failed: ${reason(e)}`);
    }
  };
  const doImport = async () => {
    try {
      const picked = await openFileDialog({ filters: FILTER });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      const result = store.importSettings(await readTextFile(path), chosen, draft, { includeWorkspace, includeConnections });
      onImported(result.layers);
      const k = result.issues.length;
      report(
        `Imported ${result.imported} ${result.imported === 1 ? "value" : "values"} from ${path}` +
          (k ? `; skipped ${k} invalid ${k === 1 ? "value" : "values"}` : "") +
          ". Review and click Apply.",
      );
    } catch (e) {
      report(`Import failed: ${reason(e)}`);
    }
  };

  return (
    <div className="tazlo-prefs-panel" data-panel="importExport">
      <h3>Categories</h3>
      <div className="tazlo-prefs-groups">
        {EXPORT_GROUPS.map(([id, label]) => (
          <label key={id}>
            <input type="checkbox" data-group={id} checked={groups.has(id)}
              onChange={(e) => setGroups((g) => { const n = new Set(g); if (e.target.checked) n.add(id); else n.delete(id); return n; })} /> {label}
          </label>
        ))}
      </div>
      <button type="button" className="tazlo-button tazlo-button-small" onClick={() => setGroups(new Set(EXPORT_GROUPS.map(([id]) => id)))}>Select all</button>{" "}
      <button type="button" className="tazlo-button tazlo-button-small" onClick={() => setGroups(new Set())}>Select none</button>
      <h3>Scopes</h3>
      <label><input type="checkbox" checked={includeWorkspace} onChange={(e) => setIncludeWorkspace(e.target.checked)} /> Include workspace preferences</label>
      <label><input type="checkbox" checked={includeConnections} onChange={(e) => setIncludeConnections(e.target.checked)} /> Include connection-specific preferences (matched by connection id)</label>
      <p>
        The file (tazlo-preferences.json) never contains passwords, tokens or other secrets. Importing replaces the values of the selected categories in this
        window; click Apply to keep them.
      </p>
      <button type="button" className="tazlo-button" data-action="export-file" disabled={!chosen.length || invalid}
        title={invalid ? "Fix the invalid values first" : undefined} onClick={() => void doExport()}>Export…</button>{" "}
      <button type="button" className="tazlo-button" data-action="import-file" disabled={!chosen.length} onClick={() => void doImport()}>Import…</button>
    </div>
  );
}

export function ResetPanel(props: {
  store: PreferencesStore;
  targetLabel: string;
  userTarget: boolean;
  onReset(ids: string[] | null): void;
  countIn(ids: string[] | null): number;
  report(text: string): void;
}) {
  const idsOf = (groups: string[] | null): string[] | null => {
    if (!groups) return null;
    const pages = EXPORT_GROUPS.filter(([id]) => groups.includes(id)).flatMap(([, , p]) => p);
    return props.store.registry.definitions.filter((d) => pages.some((p) => (p.endsWith(".") ? d.page.startsWith(p) : d.page === p))).map((d) => d.id);
  };
  return (
    <div className="tazlo-prefs-panel" data-panel="reset">
      <p>Resets apply to the selected scope ({props.targetLabel}). Saved passwords are not affected; remove them under Security › Credentials.</p>
      {RESET_ENTRIES.map(([label, groups]) => (
        <button key={label} type="button" className="tazlo-button" data-reset={label}
          onClick={() => {
            const ids = idsOf(groups);
            const n = props.countIn(ids);
            props.onReset(ids);
            props.report(
              `${label} reset to ${props.userTarget ? "defaults" : "inherited values"} for ${props.targetLabel} (${n} ${n === 1 ? "value" : "values"}). Click Apply to keep it.`,
            );
          }}>
          Reset {label}
        </button>
      ))}
    </div>
  );
}

export function CredentialsPanel({ summaries, report }: { summaries: ConnectionSummary[]; report(text: string): void }) {
  const [forgotten, setForgotten] = useState<Set<string>>(new Set());
  const saved = summaries.filter((s) => s.savePassword && !forgotten.has(s.id));
  return (
    <div className="tazlo-prefs-panel" data-panel="credentials">
      <h3>Saved passwords</h3>
      {saved.length === 0 ? (
        <p>No connection has a saved password.</p>
      ) : (
        <table className="tazlo-prefs-table">
          <tbody>
            {saved.map((s) => (
              <tr key={s.id}>
                <td>{s.name || s.username || s.id}</td>
                <td>{s.username ?? ""}</td>
                <td>
                  <button type="button" className="tazlo-button tazlo-button-small"
                    onClick={async () => {
                      try {
                        await call("forget_connection_password", { connectionId: s.id });
                        setForgotten((f) => new Set([...f, s.id]));
                        report(`The saved password of ${s.name || s.id} was removed from the keyring.`);
                      } catch (e) {
                        report(`The password could not be removed: ${reason(e)}`);
                      }
                    }}>
                    Forget
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
