// The "Keyboard shortcuts" section, drawn from the registry and the
// user's keys; drawn again on every preference change.
import { CommandRegistry, currentShortcut } from "../../commands/registry";
import { usePreferenceVersion } from "../../shell/main/usePreferences";
import { prefs } from "../../shell/services/prefs";
import { shortcutGroups } from "./shortcutReference";

export function ShortcutReference({ filter }: { filter: string }) {
  usePreferenceVersion();
  const groups = shortcutGroups(CommandRegistry, (id) => currentShortcut(id, (k) => prefs().get(k)), filter);
  if (!groups.length) return <p className="tazlo-manual-empty">No shortcut matches the search.</p>;
  return (
    <div className="tazlo-shortcut-reference">
      {groups.map((g) => (
        <div key={g.category} data-category={g.category}>
          <h3>{g.category}</h3>
          <table>
            <tbody>
              {g.rows.map((r) => (
                <tr key={r.label}>
                  <td>{r.label}</td>
                  <td><kbd>{r.shortcut}</kbd></td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ))}
    </div>
  );
}
