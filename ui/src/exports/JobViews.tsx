// The export job dialogs and the tray of background jobs.
import { Loader2, Maximize2, X } from "lucide-react";
import { DialogFrame } from "../shell/services/DialogFrame";
import { showError } from "../shell/services/messages";
import { ColumnFilesHost } from "./ColumnFilesDialog";
import { ExportDialogHost } from "./ExportDialog";
import "./exports.css";
import { useSyncExternalStore } from "react";
import { openFileDefault } from "./io";
import { cancelJob, dismissJob, minimizeJob, restoreJob, useJobs, type ExportJob } from "./jobs";
import { anyTrayPartActive, subscribeTrayParts, trayParts } from "./trayParts";

function folderOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at > 0 ? path.slice(0, at) : path;
}

function ProgressDialog({ job }: { job: ExportJob }) {
  return (
    <DialogFrame
      title={`Export: ${job.title}`}
      width={460}
      onClose={() => minimizeJob(job.id)}
      footer={
        <>
          <button type="button" className="tazlo-button" title="Keep exporting in the background" onClick={() => minimizeJob(job.id)}>Minimize</button>
          {job.state === "running" && <button type="button" className="tazlo-button" onClick={() => cancelJob(job.id)}>Cancel</button>}
        </>
      }
    >
      <p className="tx-progress" role="status"><Loader2 size={16} className="tx-spin" /> {job.progress}</p>
      <p className="tx-note">Minimize to keep working; you are told when the export has finished.</p>
    </DialogFrame>
  );
}

function FinishedDialog({ job }: { job: ExportJob }) {
  const first = job.written[0] ?? "";
  const many = job.written.length > 1;
  const close = () => dismissJob(job.id);
  return (
    <DialogFrame
      title="Export finished"
      width={520}
      onClose={close}
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={() => void openFileDefault(folderOf(first)).catch(showError)}>Open Folder</button>
          <button type="button" className="tazlo-button" onClick={() => { void openFileDefault(first).catch(showError); close(); }}>Open File</button>
          <button type="button" className="tazlo-button tazlo-button-primary" data-autofocus onClick={close}>Close</button>
        </>
      }
    >
      <p>{`${job.title}: ${job.rows.toLocaleString("en-US")} rows exported to ${many ? `${job.written.length} files` : first}`}</p>
      {many && <ul className="tx-files">{job.written.map((p) => <li key={p}>{p}</li>)}</ul>}
    </DialogFrame>
  );
}

/** Chips of minimised running jobs; other job kinds add theirs through the same list. */
export function JobTray() {
  const jobs = useJobs((s) => s.jobs).filter((j) => j.minimized && j.state !== "done");
  const others = useSyncExternalStore(subscribeTrayParts, anyTrayPartActive);
  if (!jobs.length && !others) return null;
  return (
    <div className="tx-tray" role="region" aria-label="Exports, imports and profiles running in the background">
      {jobs.map((j) => (
        <div key={j.id} className="tx-chip">
          <button type="button" className="tx-chip-main" title="Show export progress" onClick={() => restoreJob(j.id)}>
            <Loader2 size={13} className="tx-spin" /> <b>{j.title}</b> <span>{j.progress}</span>
          </button>
          <button type="button" className="tx-chip-button" title="Show export progress" aria-label="Show export progress" onClick={() => restoreJob(j.id)}><Maximize2 size={12} /></button>
          {j.state === "running" && (
            <button type="button" className="tx-chip-button" title="Cancel export" aria-label="Cancel export" onClick={() => cancelJob(j.id)}><X size={12} /></button>
          )}
        </div>
      ))}
      {trayParts().map((p, i) => <p.Chips key={i} />)}
    </div>
  );
}

export function ExportHost() {
  const jobs = useJobs((s) => s.jobs);
  return (
    <>
      <ExportDialogHost />
      <ColumnFilesHost />
      {jobs.filter((j) => (j.kind ?? "export") === "export").map((j) =>
        j.state === "done" ? <FinishedDialog key={j.id} job={j} /> : !j.minimized ? <ProgressDialog key={j.id} job={j} /> : null,
      )}
      <JobTray />
    </>
  );
}
