// One preference row of the Preferences dialog: label, markers, help, the
// validation message and the control of its type.
import { useState, type ReactNode } from "react";
import { openFileDialog } from "../../shell/services/desktop";
import { showError } from "../../shell/services/messages";
import type { PreferenceDefinition } from "../types";

const FONT_SUGGESTIONS = [
  "DejaVu Sans", "DejaVu Sans Mono", "Noto Sans", "Noto Sans Mono", "Liberation Sans", "Liberation Mono", "Ubuntu", "Ubuntu Mono",
  "Cantarell", "JetBrains Mono", "Fira Code", "Source Code Pro", "Hack", "Inconsolata", "Monospace", "Sans",
];

const APPLY_BADGES = {
  restart: ["Restart required", "Takes effect after Tazlo IDE is restarted."],
  newSessions: ["Next database call", "Applied when Tazlo IDE opens the next database session. Open work is not disconnected."],
  newWindows: ["New windows", "Applies to windows opened after the change."],
} as const;

export interface RowProps {
  def: PreferenceDefinition;
  value: unknown;
  modified: boolean;
  message?: string;
  userTarget: boolean;
  /** Other targets: whether the layer holds the id. */
  overridden: boolean;
  highlighted: boolean;
  onChange(value: unknown): void;
  onOverride(on: boolean): void;
  onRestore(): void;
  /** A line another area shows under the description. */
  addon?: ReactNode;
}

function Control({ def, value, onChange, disabled, inputId }: { def: PreferenceDefinition; value: unknown; onChange(v: unknown): void; disabled: boolean; inputId: string }) {
  const common = { id: inputId, disabled, "data-field": def.id, className: "tazlo-input" } as const;
  switch (def.type) {
    case "boolean":
      return <input type="checkbox" {...common} className="tazlo-check" checked={value === true} onChange={(e) => onChange(e.target.checked)} />;
    case "number":
      return (
        <span className="tazlo-prefs-number">
          <input
            type="number"
            {...common}
            min={def.min}
            max={def.max}
            step={def.step ?? (def.integer ? 1 : "any")}
            value={typeof value === "number" && Number.isFinite(value) ? value : ""}
            onChange={(e) => onChange(e.target.value.trim() === "" ? Number.NaN : Number(e.target.value))}
          />
          {def.unit && <span className="tazlo-prefs-unit">{def.unit}</span>}
        </span>
      );
    case "enum":
      return (
        <select {...common} value={String(value ?? "")} onChange={(e) => onChange(e.target.value)}>
          {(def.options ?? []).map((o) => (
            <option key={o.value} value={o.value}>{o.label}</option>
          ))}
        </select>
      );
    case "color":
      return (
        <span className="tazlo-prefs-color">
          <input type="color" disabled={disabled} aria-label={`${def.label} picker`} value={typeof value === "string" && /^#[0-9a-f]{6}$/i.test(value) ? value : "#000000"} onChange={(e) => onChange(e.target.value)} />
          <input type="text" {...common} placeholder={def.allowEmpty ? "Theme default" : "#rrggbb"} value={String(value ?? "")} onChange={(e) => onChange(e.target.value)} />
          {def.allowEmpty && (
            <button type="button" className="tazlo-button tazlo-button-small" disabled={disabled} onClick={() => onChange("")}>Use theme default</button>
          )}
        </span>
      );
    case "path":
      return (
        <span className="tazlo-prefs-path">
          <input type="text" {...common} placeholder={def.pathKind === "file" ? "File path" : "Folder path"} value={String(value ?? "")} onChange={(e) => onChange(e.target.value)} />
          <button
            type="button"
            className="tazlo-button tazlo-button-small"
            disabled={disabled}
            onClick={async () => {
              const picked = await openFileDialog({
                directory: def.pathKind !== "file",
                filters: def.extensions?.length ? [{ name: "Files", extensions: def.extensions }] : undefined,
              }).catch((e) => { showError(e); return null; });
              if (typeof picked === "string") onChange(picked);
            }}
          >
            Browse…
          </button>
        </span>
      );
    case "font":
      return (
        <>
          <input type="text" {...common} list={`${inputId}-fonts`} value={String(value ?? "")} onChange={(e) => onChange(e.target.value)} />
          <datalist id={`${inputId}-fonts`}>{FONT_SUGGESTIONS.map((f) => <option key={f} value={f} />)}</datalist>
        </>
      );
    case "list":
      return <ListField common={common} value={value} onChange={onChange} />;
    case "json":
      return <span className="tazlo-prefs-json">Edited below.</span>;
    default:
      return def.multiline ? (
        <textarea {...common} rows={4} maxLength={def.maxLength} placeholder={def.placeholder} value={String(value ?? "")} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input
          type="text"
          {...common}
          className={"tazlo-input" + (def.monospace ? " tazlo-mono" : "")}
          maxLength={def.maxLength}
          placeholder={def.placeholder}
          value={String(value ?? "")}
          onChange={(e) => onChange(e.target.value)}
        />
      );
  }
}

function ListField({ common, value, onChange }: { common: Record<string, unknown>; value: unknown; onChange(v: unknown): void }) {
  const joined = Array.isArray(value) ? value.join(", ") : "";
  const [text, setText] = useState(joined);
  const split = (t: string) => t.split(",").map((s) => s.trim()).filter(Boolean);
  const shown = split(text).join(", ") === joined ? text : joined;
  return (
    <input
      type="text"
      {...common}
      value={shown}
      onChange={(e) => {
        setText(e.target.value);
        onChange(split(e.target.value));
      }}
    />
  );
}

export function Row(p: RowProps) {
  const { def } = p;
  const inputId = `pref-${def.id.replace(/[^\w-]/g, "_")}`;
  const badge = def.apply ? APPLY_BADGES[def.apply] : null;
  const [helpOpen, setHelpOpen] = useState(false);
  return (
    <div className={"tazlo-prefs-row" + (p.highlighted ? " tazlo-prefs-highlight" : "")} data-pref={def.id}>
      <div className="tazlo-prefs-row-head">
        <label htmlFor={inputId} className="tazlo-prefs-label">{def.label}</label>
        {p.modified && <span className="tazlo-prefs-modified">Modified</span>}
        {badge && <span className="tazlo-prefs-badge" title={badge[1]}>{badge[0]}</span>}
        {def.help && (
          <button type="button" className="tazlo-link" aria-expanded={helpOpen} onClick={() => setHelpOpen(!helpOpen)}>How to: {def.label}</button>
        )}
        {!p.userTarget && (
          <label className="tazlo-prefs-override">
            <input type="checkbox" data-override={def.id} checked={p.overridden} onChange={(e) => p.onOverride(e.target.checked)} /> Override
          </label>
        )}
        {p.userTarget && p.modified && (
          <button type="button" className="tazlo-button tazlo-button-small" data-restore={def.id} onClick={p.onRestore}>Restore default</button>
        )}
      </div>
      {helpOpen && def.help && (
        <div className="tazlo-prefs-help">
          <p>{def.help.intro}</p>
          <ol>{def.help.steps.map((s, i) => <li key={i}>{s}</li>)}</ol>
        </div>
      )}
      {def.description && <div className="tazlo-prefs-description">{def.description}</div>}
      {p.addon}
      <div className="tazlo-prefs-control">
        <Control def={def} value={p.value} onChange={p.onChange} disabled={!p.userTarget && !p.overridden} inputId={inputId} />
      </div>
      {p.message && <div className="tazlo-field-message" role="alert">{p.message}</div>}
    </div>
  );
}
