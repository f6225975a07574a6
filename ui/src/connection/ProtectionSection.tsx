// The connection's environment and protection, kept in its own preference
// layer (so that the Preferences dialog's connection scope shows the same
// values). Stored as soon as it changes, for this connection only.
import { EnvironmentBadge } from "../shell/main/EnvironmentBadge";
import { usePreferenceVersion } from "../shell/main/usePreferences";
import { prefs } from "../shell/services/prefs";
import { showError } from "../shell/services/messages";
import { connectionEnvironment } from "../shell/services/protection";

export const ENVIRONMENTS: [string, string][] = [
  ["none", "Not classified"],
  ["development", "Development"],
  ["test", "Test"],
  ["uat", "UAT"],
  ["production", "Production"],
  ["custom", "Custom"],
];

export function ProtectionSection({ connectionId, Row }: { connectionId: string; Row: (p: { label: string; hint?: string; children: React.ReactNode }) => JSX.Element }) {
  usePreferenceVersion();
  const access = prefs();
  const get = (key: string) => access.get(key, connectionId);
  const store = (values: Record<string, unknown>) => {
    Promise.resolve(access.set(values, "connection", connectionId)).catch(showError);
  };
  const value = String(get("connection.environment") ?? "none") || "none";
  const env = connectionEnvironment((k, id) => access.get(k, id), connectionId);
  const readOnly = get("security.production.readOnly") === true;
  return (
    <>
      <Row label="Environment" hint="Marks the connection in the title, the status bar and its windows.">
        <select
          className="tazlo-input"
          data-field="environment"
          value={value}
          onChange={(e) => store({ "connection.environment": e.target.value === "none" ? null : e.target.value })}
        >
          {ENVIRONMENTS.map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
      </Row>
      {value === "custom" && (
        <Row label="Label">
          <input
            className="tazlo-input"
            data-field="environment.customLabel"
            maxLength={24}
            value={String(get("connection.environment.customLabel") ?? "")}
            placeholder="CUSTOM"
            onChange={(e) => store({ "connection.environment.customLabel": e.target.value || null })}
          />
        </Row>
      )}
      <Row
        label="Marker"
        hint={
          env?.protected
            ? "Protected: data changes, DDL, transaction control and scripts ask first (Preferences › Security › Production Protection)."
            : env
              ? "Not protected (Preferences › Security › Production Protection › Protected environments)."
              : undefined
        }
      >
        {env ? (
          <span data-testid="environment-preview" style={{ alignSelf: "flex-start" }}>
            <EnvironmentBadge connectionId={connectionId} />
          </span>
        ) : (
          <span className="tazlo-form-hint">None</span>
        )}
      </Row>
      <Row label="" hint="A protected connection then runs only what reads, until you unlock it; the unlock lasts until you disconnect.">
        <label className="tazlo-check">
          <input
            type="checkbox"
            data-field="readOnlyUntilUnlocked"
            checked={readOnly}
            onChange={(e) => store({ "security.production.readOnly": e.target.checked })}
          />
          <span>Read-only until unlocked</span>
        </label>
      </Row>
    </>
  );
}
