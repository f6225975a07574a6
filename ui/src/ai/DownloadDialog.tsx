// The model download in a dialog, or as a chip in the jobs tray while it
// runs minimized.
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { AlertTriangle, CheckCircle2, Download, Loader2, Square } from "lucide-react";
import { openUrl } from "../platform/opener";
import { DialogFrame } from "../shell/services/DialogFrame";
import { setStatus } from "../shell/services/messages";
import {
  cancelDownload, dismissDownload, hostPart, isActive, minimizeDownload, progressText, showDownload, startDownload, useDownload,
  type DownloadState,
} from "./download";
import { downloadPageUrl, modelFolderText, modelOf, sizeText, type Role } from "./models";
import "./ai.css";

function useNow(active: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!active) return;
    const t = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(t);
  }, [active]);
  return now;
}

export function openDownloadPage(role?: Role): void {
  const url = downloadPageUrl(role);
  openUrl(url).catch((e) => setStatus(`Could not open ${url}: ${String(e)}`));
}

function StatusLine({ s, now }: { s: DownloadState; now: number }) {
  const entry = modelOf(s.tool);
  const folder = modelFolderText();
  switch (s.state) {
    case "downloading":
      return <div className="tazlo-ai-status"><Loader2 size={14} className="tazlo-spin" /> {progressText(s, now)}{s.url ? ` · from ${hostPart(s.url)}` : ""}</div>;
    case "verifying":
      return <div className="tazlo-ai-status"><Loader2 size={14} className="tazlo-spin" /> Checking the file (SHA-256)…</div>;
    case "done":
      return <div className="tazlo-ai-status"><CheckCircle2 size={14} /> Installed: {s.path}. {entry.label} can be used now.</div>;
    case "cancelled":
      return <div className="tazlo-ai-status"><AlertTriangle size={14} /> Stopped at {progressText(s, now)}. Continue goes on from there.</div>;
    case "failed":
      return (
        <div className="tazlo-ai-status tazlo-ai-failed">
          <div><AlertTriangle size={14} /> The download failed.</div>
          <pre className="tazlo-ai-error">{s.error}</pre>
          <div>
            Without internet access from this computer, download the model&apos;s file on another computer from{" "}
            <a href="#" className="tazlo-link" onClick={(e) => { e.preventDefault(); openDownloadPage(s.tool); }}>the download page</a>{" "}
            and copy it into {folder} here.
          </div>
        </div>
      );
  }
}

export function DownloadDialog({ s }: { s: DownloadState }) {
  const entry = modelOf(s.tool);
  const active = isActive(s);
  const now = useNow(active);
  const title = `Download the model of ${entry.label}`;
  const width = s.total > 0 ? Math.min(100, (s.received / s.total) * 100) : 0;
  const close = () => (active ? minimizeDownload() : dismissDownload());
  const footer = active ? (
    <>
      <button type="button" className="tazlo-button" title="Keep downloading in the background" onClick={minimizeDownload}>Minimize</button>
      <button type="button" className="tazlo-button" title="Stop; the next download continues from here" disabled={s.state === "verifying"} onClick={() => void cancelDownload()}>Cancel</button>
    </>
  ) : (
    <>
      {s.state === "cancelled" && <button type="button" className="tazlo-button" onClick={() => void startDownload(s.tool)}>Continue</button>}
      {s.state === "failed" && <button type="button" className="tazlo-button" onClick={() => void startDownload(s.tool)}>Try again</button>}
      <button type="button" className="tazlo-button tazlo-button-primary" onClick={dismissDownload}>Close</button>
    </>
  );
  return (
    <DialogFrame title={title} width={540} helpTopic="ai-models" onClose={close} footer={footer}>
      <div className="tazlo-ai-download" data-download-state={s.state}>
        <p>
          {entry.model} ({sizeText(entry.size)}, free under the Apache 2.0 licence) into {modelFolderText()}, where Tazlo IDE finds it. Only the model
          file is downloaded; nothing is sent.
        </p>
        <div className="tazlo-ai-bar" role="progressbar" aria-label={title} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.floor(width)}>
          <div style={{ width: `${width}%` }} />
        </div>
        <StatusLine s={s} now={now} />
        {active && <p className="tazlo-muted">Minimize to keep working; Tazlo IDE tells you when the model is installed.</p>}
      </div>
    </DialogFrame>
  );
}

export function DownloadChip({ s }: { s: DownloadState }) {
  const entry = modelOf(s.tool);
  const now = useNow(true);
  const text = `${entry.label} model ${s.state === "verifying" ? "Checking…" : progressText(s, now)}`;
  return (
    <span className="tazlo-ai-chip" data-ai-chip={s.tool}>
      <button type="button" className="tazlo-chip" title="Show the download" onClick={showDownload}>
        <Loader2 size={12} className="tazlo-spin" /> <Download size={12} /> {text}
      </button>
      <button type="button" className="tazlo-icon-button" title="Stop the download" aria-label="Stop the download" disabled={s.state === "verifying"} onClick={() => void cancelDownload()}>
        <Square size={12} />
      </button>
    </span>
  );
}

/** The tray item: the chip while minimized and running, else the dialog while there is a download. */
export function DownloadTrayItem() {
  const s = useDownload((x) => x.current);
  if (!s) return null;
  if (isActive(s) && s.minimized) return <DownloadChip s={s} />;
  // above any other dialog (the Preferences dialog starts downloads)
  return createPortal(<DownloadDialog s={s} />, document.body);
}
