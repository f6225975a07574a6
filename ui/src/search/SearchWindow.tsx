// The Advanced Search window: the mode tabs and the pane of the chosen mode.
import { useEffect } from "react";
import { CircleHelp, Loader2 } from "lucide-react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { openHelpTopic } from "../shell/services/helpTopics";
import { setStatus } from "../shell/services/messages";
import { readSchemas } from "./app";
import { ObjectSearchPane } from "./ObjectSearchPane";
import { ValueSearchPane } from "./ValueSearchPane";
import { FileSearchPane } from "./FileSearchPane";
import { useSearch } from "./store";
import "./search.css";

const MODES = [
  ["object", "Object Search"],
  ["value", "Data Value Search"],
  ["files", "SQL File Search"],
] as const;

export function SearchWindow({ connection, visible }: WindowViewProps) {
  const mode = useSearch((s) => s.mode);
  const running = useSearch((s) => s.object.progress.running);
  const valueRunning = useSearch((s) => s.value.progress.running);
  const filesRunning = useSearch((s) => s.files.progress.running);
  const searchedOn = useSearch((s) => s.object.info?.connectionName);
  useEffect(() => {
    if (connection && visible) void readSchemas(connection);
  }, [connection, visible]);
  const topic = mode === "files" ? "advanced-search-files" : "advanced-search";
  return (
    <div className="tazlo-search-window" data-help={topic}>
      <div className="tazlo-search-tabs" role="tablist" aria-label="Search mode">
        {MODES.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={mode === id} data-mode={id}
            className={`tazlo-search-tab${mode === id ? " active" : ""}`} onClick={() => useSearch.setState({ mode: id })}>
            {label}
            {(id === "object" && running) || (id === "value" && valueRunning) || (id === "files" && filesRunning) ? <Loader2 size={12} className="tazlo-spin" aria-hidden /> : null}
          </button>
        ))}
        <span className="tazlo-search-spacer" />
        {mode !== "files" && connection ? (
          <span className="tazlo-search-connection" title="Connection searched">
            {searchedOn ?? ((connection.name ?? "").trim() || connection.username)}
          </span>
        ) : null}
        <button type="button" className="tazlo-icon-button" title="Help (F1)" aria-label="Help"
          onClick={() => { if (!openHelpTopic(topic)) setStatus("The user manual is not available yet."); }}>
          <CircleHelp size={14} />
        </button>
      </div>
      {mode !== "files" && !connection ? (
        <div className="tazlo-search-empty">Connect to a database to search its objects and data. SQL File Search works without a connection.</div>
      ) : mode === "object" && connection ? (
        <ObjectSearchPane connection={connection} />
      ) : mode === "value" && connection ? (
        <ValueSearchPane connection={connection} />
      ) : (
        <FileSearchPane />
      )}
    </div>
  );
}
