// The AI Tools page's own panel (engine state, test, models) and the
// status line under each model-file row.
import { useState } from "react";
import { Check } from "lucide-react";
import { call } from "../commands/client";
import { openFileDefault } from "../exports/io";
import type { SlotProps } from "../preferences/dialog/slots";
import { openDownloadPage } from "./DownloadDialog";
import { isActive, startDownload, useDownload } from "./download";
import { suggestionsConfig } from "./features";
import { ENGINE_STATE_LABELS, digestUsable, downloadPageUrl, modelFolderText, modelOf, models, sizeText, type Role } from "./models";
import { useModelTest } from "./postDownload";
import { installed, modelLine, useEngineStatus } from "./status";
import "./ai.css";

interface TestResult {
  status: { state: string; message: string; modelPath: string; logPath: string };
  loadSeconds: number;
  completionMs: number;
  sample: string;
  devices: string[];
}

function NoDigest() {
  return <span className="tazlo-muted">no checked download in this build (its SHA-256 digest is not known)</span>;
}

function DownloadButton({ role, label }: { role: Role; label: string }) {
  const running = useDownload((s) => isActive(s.current));
  const mine = useDownload((s) => isActive(s.current) && s.current!.tool === role);
  if (!digestUsable(modelOf(role).download.sha256)) return <NoDigest />;
  return (
    <button type="button" className="tazlo-button tazlo-button-small" data-ai-download={role} disabled={running} onClick={() => void startDownload(role)}>
      {mine ? "Downloading…" : label}
    </button>
  );
}

function FileLink({ role, text, title }: { role: Role; text: string; title: string }) {
  return (
    <a href="#" className="tazlo-link" title={title} onClick={(e) => { e.preventDefault(); openDownloadPage(role); }}>{text}</a>
  );
}

export function ModelAddon({ role, get }: SlotProps & { role: Role }) {
  const entry = modelOf(role);
  const path = String(get(entry.pref) ?? "");
  const [status] = useEngineStatus(role, path);
  const test = useModelTest((s) => s.test);
  const download = useDownload((s) => s.current);
  const line = modelLine(role, status, get, test, download, Date.now());
  const folder = modelFolderText();
  return (
    <div className="tazlo-ai-model-line" data-ai-model-line={role}>
      {line.kind === "test" && <span className={line.failed ? "tazlo-ai-line-failed" : ""}>{line.text}</span>}
      {line.kind === "installed" && <span><Check size={13} /> {line.text}</span>}
      {line.kind === "unknown" && <span>…</span>}
      {line.kind === "downloading" && <span>{line.text}</span>}
      {line.kind === "missing" && (
        <span>
          {line.text}
          <DownloadButton role={role} label={line.button} /> ·{" "}
          <FileLink role={role} text="Model file for computers without internet" title={`The model file, for computers without internet access: copy it into ${folder}`} />
        </span>
      )}
    </div>
  );
}

export const SuggestionsModelAddon = (p: SlotProps) => <ModelAddon {...p} role="suggestions" />;
export const OptimizerModelAddon = (p: SlotProps) => <ModelAddon {...p} role="optimizer" />;

function ModelRow({ role, get }: { role: Role; get: SlotProps["get"] }) {
  const entry = modelOf(role);
  const path = String(get(entry.pref) ?? "");
  const [status] = useEngineStatus(role, path);
  const state = status ? (installed(role, status, path) ? "installed" : "not installed") : "…";
  return (
    <div className="tazlo-ai-model-line" data-ai-model-row={role}>
      {entry.label}: {entry.model} ({sizeText(entry.size)}) – {state} ·{" "}
      {state === "not installed" && <><DownloadButton role={role} label="Download" /> · </>}
      <FileLink role={role} text="Model file" title="The model file, for computers without internet access" />
    </div>
  );
}

export function AiEnginePanel({ get, report }: SlotProps) {
  const modelPath = String(get("ai.model.path") ?? "");
  const optimizerPath = String(get("ai.optimizer.modelPath") ?? "");
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<TestResult | null>(null);
  const [tested, setTested] = useState(0);
  const [status, reload] = useEngineStatus("suggestions", modelPath, tested);
  const [optimizer] = useEngineStatus("optimizer", optimizerPath, tested);
  if (get("ai.features.enabled") === false) return null;
  const folder = modelFolderText();
  const runTest = async () => {
    setTesting(true);
    try {
      setResult(await call<TestResult>("ai_test", { config: suggestionsConfig(get) }));
    } catch (e) {
      report(`AI engine test failed: ${String(e).split("\n")[0]}`);
      reload();
    } finally {
      setTesting(false);
      setTested((t) => t + 1);
    }
  };
  const openLog = (path: string) => openFileDefault(path).catch((e) => report(String(e)));
  let optimizerText = "";
  if (optimizer) {
    optimizerText = ENGINE_STATE_LABELS[optimizer.state].replace("the first suggestion", "the first Optimize with AI");
    if (optimizer.modelPath) optimizerText += ` · ${optimizer.modelPath}`;
    if (optimizer.message) optimizerText += `\n${optimizer.message}`;
  }
  return (
    <div className="tazlo-prefs-panel tazlo-ai-panel" data-panel="aiEngine">
      <h3>
        Engine{" "}
        <button type="button" className="tazlo-button tazlo-button-small" disabled={testing || status?.state === "notInstalled"} onClick={() => void runTest()}>
          {testing ? "Loading the model…" : "Test"}
        </button>
      </h3>
      <p className="tazlo-muted">
        The model runs in a separate program on this computer (llama.cpp), which only Tazlo IDE can talk to, on this computer only. Your code is not sent over the network.
      </p>
      <table>
        <tbody>
          <tr><th>State</th><td data-ai-state={status?.state ?? ""}>{status ? ENGINE_STATE_LABELS[status.state] : "…"}</td></tr>
          {status?.modelPath && <tr><th>Model</th><td>{status.modelPath}</td></tr>}
          {status?.message && <tr><th>Details</th><td>{status.message}</td></tr>}
          {result && (
            <>
              <tr><th>Graphics card</th><td>{result.devices.length ? result.devices.join("; ") : "None found: suggestions run on the processor."}</td></tr>
              <tr><th>Model loaded in</th><td>{result.loadSeconds < 0.05 ? "already running" : `${result.loadSeconds.toFixed(1)} s`}</td></tr>
              <tr><th>Test suggestion</th><td>WHERE {result.sample.trim() ? <b>{result.sample.trim()}</b> : "(empty)"} – {result.completionMs} ms</td></tr>
            </>
          )}
          {optimizer && <tr><th>AI query optimizer</th><td>{optimizerText}</td></tr>}
          {status?.logPath && (
            <tr><th>Engine log</th><td><a href="#" className="tazlo-link" onClick={(e) => { e.preventDefault(); void openLog(status.logPath); }}>{status.logPath}</a></td></tr>
          )}
        </tbody>
      </table>
      <h3>Models</h3>
      <p className="tazlo-muted">
        Each AI tool needs its model (free; Apache 2.0 licence). Download installs it into {folder}, where Tazlo IDE finds it. For computers without internet
        access, copy the model file into that folder; the model files are on{" "}
        <a href="#" className="tazlo-link" onClick={(e) => { e.preventDefault(); openDownloadPage(); }}>{downloadPageUrl()}</a>.
      </p>
      {(Object.keys(models()) as Role[]).map((r) => <ModelRow key={r} role={r} get={get} />)}
    </div>
  );
}
