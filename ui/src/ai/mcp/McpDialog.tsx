// Tools › MCP Server…: the settings with which an outside AI client starts
// the read-only server on one connection. It never starts the server itself.
import { Copy } from "lucide-react";
import "../ai.css";
import { useEffect, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { call } from "../../commands/client";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { notify, showError } from "../../shell/services/messages";
import { loginsById, unattendedPasswordWarning, type PasswordFrom, type UnattendedLogin } from "../../connection/unattended";
import { initialSelection, settingsText, type McpProfile } from "./settings";

export interface McpDeps {
  profiles(): Promise<McpProfile[]>;
  logins(): Promise<UnattendedLogin[]>;
  program(): Promise<string>;
  copy(text: string): Promise<void>;
}

const defaultDeps: McpDeps = {
  profiles: () => call<McpProfile[]>("list_connection_summaries"),
  logins: () => call<UnattendedLogin[]>("list_unattended_logins"),
  program: () => call<string>("mcp_command"),
  copy: (t) => navigator.clipboard.writeText(t),
};

export function McpDialog({ connectionId, onClose, deps = defaultDeps }: { connectionId: string | null; onClose(): void; deps?: McpDeps }) {
  const [profiles, setProfiles] = useState<McpProfile[]>([]);
  const [program, setProgram] = useState("");
  const [selected, setSelected] = useState(connectionId ?? "");
  const [logins, setLogins] = useState<Record<string, PasswordFrom>>({});
  useEffect(() => {
    let live = true;
    // failures reach the command client's listeners; the dialog only stays empty
    deps.profiles().then(
      (list) => {
        if (!live) return;
        const kept = list.map((p) => ({ id: p.id, name: p.name, savePassword: !!p.savePassword }));
        setProfiles(kept);
        setSelected((s) => initialSelection(s, kept));
      },
      () => {},
    );
    deps.logins().then((l) => live && setLogins(loginsById(l)), () => {});
    deps.program().then((p) => live && setProgram(typeof p === "string" ? p : ""), () => {});
    return () => void (live = false);
  }, [deps]);
  const profile = profiles.find((p) => p.id === selected) ?? null;
  const text = settingsText(program, profile);
  const warning = profile ? unattendedPasswordWarning(logins[profile.id], "the server") : null;
  const copy = () =>
    deps.copy(text).then(
      () => notify.info("The settings are copied."),
      (e) => showError(`The settings could not be copied to the clipboard: ${e instanceof Error ? e.message : String(e)}`),
    );
  return (
    <DialogFrame label="MCP server" width={720} helpTopic="mcp-server" onClose={onClose} footer={<button onClick={onClose}>Close</button>}>
      <div className="tazlo-mcp" data-mcp-dialog>
        <h3>MCP server</h3>
        <p>
          An AI agent or tool that speaks the Model Context Protocol (Claude Desktop, Claude Code, an IDE's agent…) can read this connection's database through Tazlo IDE: list its schemas and tables, describe a table, run a query and explain one. It is <b>read-only</b>: before a query runs, PostgreSQL is asked what it would call, and a query that could change anything is refused; the session itself refuses changes too, each statement stops after 30 seconds, and a query returns at most 500 rows and 8 MiB.
        </p>
        <label className="tazlo-field">
          Connection{" "}
          <select value={selected} onChange={(e) => setSelected(e.target.value)} data-mcp-connection>
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        {warning ? (
          <p className="tazlo-ai-error" role="alert" data-mcp-password>
            {warning}
          </p>
        ) : null}
        <p>Add this to the client's MCP settings (for Claude Desktop, its claude_desktop_config.json), then start the client again:</p>
        <pre className="tazlo-ai-opt-sql" data-mcp-settings>{text || "…"}</pre>
        <button disabled={!text} onClick={() => void copy()} data-mcp-copy>
          <Copy size={12} aria-hidden /> Copy
        </button>
        <p className="tazlo-muted">
          What the agent reads goes to it, and to its AI service: use a connection to data you may share with it, and a database role that can read only that.
        </p>
      </div>
    </DialogFrame>
  );
}

let root: Root | null = null;

export function openMcpDialog(connectionId: string | null): void {
  if (!root) {
    const host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  }
  root.render(<McpDialog key={Date.now()} connectionId={connectionId} onClose={() => root?.render(null)} />);
}
