// The status bar, the fluent title bar and the editor zoom control.
import { AlertTriangle, Home, Minus, Plus, Search, ShieldAlert } from "lucide-react";
import type { Connection } from "../../connection/model";
import { connectionLabel, connectionName } from "../../connection/model";
import { currentShortcut } from "../../commands/registry";
import { getPreference, setPreferences } from "../preferenceSource";
import { useMessages } from "../services/messages";
import { classificationOf } from "./classification";
import { usePreferenceVersion } from "./usePreferences";
import { EnvironmentBadge } from "./EnvironmentBadge";
import { JobsTray } from "./JobsTray";
import { ZOOM_MAX, ZOOM_MIN, zoomStep } from "./zoom";
import { useState, useEffect } from "react";

export interface ConnectionView {
  connection: Connection | null;
  unlocked?: boolean;
}

function label(c: Connection | null): string {
  if (!c) return "Not connected";
  return connectionLabel(c) || connectionName(c);
}

export function StatusBar({ connection, unlocked, transactionOpen }: ConnectionView & { transactionOpen: boolean }) {
  usePreferenceVersion();
  const status = useMessages((s) => s.status);
  const showAuto = connection && getPreference("sql.transaction.showState") !== false;
  const auto = getPreference("sql.transaction.autoCommit", connection?.id) === true;
  return (
    <div className="tazlo-statusbar" role="status">
      <span className="tazlo-statusbar-text" title={status} data-testid="status-text">
        {status}
      </span>
      <span className="tazlo-statusbar-right">
        <JobsTray />
        {transactionOpen ? (
          <span className="tazlo-statusbar-item tazlo-statusbar-warning" title="This worksheet has changes that are not committed yet">
            <AlertTriangle size={13} /> Uncommitted changes
          </span>
        ) : null}
        {showAuto ? (
          <span className="tazlo-statusbar-item" title="Preferences › SQL Worksheet › Transactions">
            {auto ? "Auto commit: ON" : "Auto commit: OFF"}
          </span>
        ) : null}
        {connection ? <EnvironmentBadge connectionId={connection.id} unlocked={unlocked} place="statusBar" /> : null}
        <span className="tazlo-statusbar-item tazlo-statusbar-connection">{label(connection)}</span>
      </span>
    </div>
  );
}

export function TitleBar({ connection, title, modified, run, onHome }: ConnectionView & { title: string | null; modified: boolean; run: (id: string) => void; onHome: () => void }) {
  usePreferenceVersion();
  const cls = connection ? classificationOf((k, id) => getPreference(k, id), connection.id) : null;
  const dot = getPreference("appearance.indicator.enabled") !== false && cls;
  const keys = currentShortcut("app.commandPalette", getPreference);
  return (
    <div className="tazlo-titlebar">
      <button type="button" className="tazlo-icon-button tazlo-titlebar-home" title="Home: start something new, recent and pinned files, connections" aria-haspopup="menu" onClick={onHome}>
        <Home size={16} />
      </button>
      <div className="tazlo-titlebar-title">
        {title ?? "Tazlo IDE for PostgreSQL"}
        {modified ? " · Edited" : ""}
      </div>
      <button type="button" className="tazlo-titlebar-search" onClick={() => run("app.commandPalette")}>
        <Search size={14} />
        <span>Search commands{keys ? ` (${keys})` : ""}</span>
      </button>
      <button type="button" className="tazlo-titlebar-connection" title="Connection Manager" onClick={() => run("connection.manager")}>
        {dot && cls ? <span className="tazlo-dot" style={{ background: cls.color }} /> : <span className="tazlo-dot tazlo-dot-none" />}
        {cls?.protected ? <ShieldAlert size={13} /> : null}
        <span>{label(connection)}</span>
      </button>
    </div>
  );
}

export function ZoomControl() {
  usePreferenceVersion();
  const stored = Number(getPreference("editor.font.zoom")) || 100;
  const [value, setValue] = useState(stored);
  useEffect(() => setValue(stored), [stored]);
  const store = (n: number) => {
    setValue(n);
    void setPreferences({ "editor.font.zoom": n });
  };
  return (
    <div className="tazlo-zoom" title="Editor zoom (Preferences › Appearance › Editor font)">
      <button type="button" className="tazlo-icon-button" aria-label="Zoom out" disabled={value <= ZOOM_MIN} onClick={() => store(zoomStep(value, -1))}>
        <Minus size={12} />
      </button>
      <input
        type="range"
        min={ZOOM_MIN}
        max={ZOOM_MAX}
        step={10}
        value={value}
        aria-label="Editor zoom"
        onChange={(e) => setValue(Number(e.target.value))}
        onPointerUp={() => store(value)}
        onKeyUp={() => store(value)}
      />
      <button type="button" className="tazlo-icon-button" aria-label="Zoom in" disabled={value >= ZOOM_MAX} onClick={() => store(zoomStep(value, 1))}>
        <Plus size={12} />
      </button>
      <button type="button" className="tazlo-zoom-value" title="Back to 100 %" onClick={() => store(100)}>
        {value}%
      </button>
    </div>
  );
}
