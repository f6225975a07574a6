// Report a problem or send feedback: the user reads (and may edit) the text
// that is sent, then sends it over HTTPS or through the mail program.
import { useEffect, useMemo, useState } from "react";
import { call } from "../commands/client";
import { openUrl, revealItemInDir } from "../platform/opener";
import { writeTextFile } from "../platform/fs";
import { DialogFrame } from "../shell/services/DialogFrame";
import { copyText, saveFileDialog } from "../shell/services/desktop";
import { prefs } from "../shell/services/prefs";
import { redactText } from "../shell/secretText";
import { buildSettings } from "./buildSettings";
import { mailSubject, mailtoLink } from "./mailto";
import { buildReport, sentText, type Diagnostics } from "./reportText";
import { versions } from "./versions";

const text = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

export function ProblemReportDialog(props: { kind: "problem" | "feedback"; crashText?: string; onClose(): void }) {
  const { crashText, onClose } = props;
  const [kind, setKind] = useState(props.kind);
  const [description, setDescription] = useState("");
  const [replyTo, setReplyTo] = useState(() => String(prefs().get("general.reports.replyTo") ?? ""));
  const [includeLogs, setIncludeLogs] = useState(props.kind === "problem");
  const [edited, setEdited] = useState<string | null>(null);
  const [info, setInfo] = useState<{ version: string; frameworkVersion: string; diagnostics: Diagnostics } | null>(null);
  const [support, setSupport] = useState("");
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  const [now] = useState(() => new Date());
  const [note, setInfoNote] = useState("");

  useEffect(() => {
    let live = true;
    void Promise.all([versions(), call<Diagnostics>("diagnostics_report")]).then(
      ([v, diagnostics]) => live && setInfo({ ...v, diagnostics }),
      (e) => live && setError(`The report could not be built: ${text(e)}`),
    );
    void buildSettings().then((s) => live && setSupport(s.supportEmail), () => {});
    return () => {
      live = false;
    };
  }, []);

  const built = useMemo(
    () =>
      info
        ? buildReport({ kind, version: info.version, frameworkVersion: info.frameworkVersion, diagnostics: info.diagnostics, replyTo, description, crashText, includeLogs, now })
        : null,
    [info, kind, replyTo, description, crashText, includeLogs, now],
  );
  const report = edited ?? built;
  // What leaves the dialog (saved, copied, mailed, sent) is redacted again: the user may have edited it.
  const outgoing = report === null ? null : redactText(report);
  const described = description.trim() !== "" || Boolean(crashText);
  const canSend = !sending && report !== null && described;

  const change = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setEdited(null);
  };
  const chooseKind = (k: "problem" | "feedback") => {
    setKind(k);
    setIncludeLogs(k === "problem");
    setEdited(null);
  };

  const saveReply = () => {
    const trimmed = replyTo.trim();
    if (trimmed !== String(prefs().get("general.reports.replyTo") ?? ""))
      void Promise.resolve(prefs().set({ "general.reports.replyTo": trimmed }, "user")).catch(() => {}); // remembering the address is a convenience; the report itself goes on
    return trimmed;
  };

  const send = async () => {
    if (!canSend || !info) return;
    const reply = saveReply();
    setSending(true);
    setError("");
    try {
      const reference = await call<string>("problem_report_send", { kind, version: info.version, description: redactText(description), replyTo: reply, report: outgoing });
      setMessage(sentText(kind, reference ?? "", reply));
    } catch (e) {
      setError(text(e));
    } finally {
      setSending(false);
    }
  };

  const byMail = async () => {
    if (!canSend || !info || outgoing === null) return;
    saveReply();
    const link = mailtoLink(support, mailSubject(kind, info.version, redactText(description)), outgoing);
    let copied = false;
    try {
      if (!link.complete) copied = await navigator.clipboard.writeText(outgoing).then(() => true, () => false);
      await openUrl(link.url);
      setMessage(
        link.complete
          ? `Your e-mail program opens a message to ${support} with the report in it. Check it, then send it.`
          : copied
            ? `Your e-mail program opens a message to ${support}. The report is long: the message has its start, and the whole report is on the clipboard. Paste it into the message (Ctrl+V), then send it.`
            : `Your e-mail program opens a message to ${support} with the start of the report. Use Copy to copy the whole report and paste it into the message.`,
      );
    } catch (e) {
      setError(`The e-mail could not be opened: ${text(e)}. Copy the report, or save it, and send it to ${support}.`);
    }
  };

  const copy = async () => {
    if (outgoing !== null && (await copyText(outgoing))) setInfoNote(`The report was copied. Paste it into an e-mail to ${support}.`);
  };

  const saveAs = async () => {
    if (outgoing === null) return;
    try {
      const path = await saveFileDialog({
        title: "Save report",
        defaultPath: kind === "feedback" ? "Tazlo-feedback.txt" : "Tazlo-problem-report.txt",
        filters: [{ name: "Text", extensions: ["txt"] }],
      });
      if (!path) return;
      await writeTextFile(path, outgoing);
      setInfoNote(`The report was saved to ${path}`);
    } catch (e) {
      setError(`The report could not be saved: ${text(e)}`);
    }
  };

  const heading = crashText ? "Tazlo IDE stopped unexpectedly last time" : kind === "feedback" ? "Send feedback" : "Report a problem";

  if (message)
    return (
      <DialogFrame title={heading} width={900} helpTopic="problems" onClose={onClose}
        footer={<button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose} autoFocus>Close</button>}>
        <p className="tazlo-report-done" role="status">{message}</p>
      </DialogFrame>
    );

  return (
    <DialogFrame
      title={heading}
      width={900}
      helpTopic="problems"
      onClose={onClose}
      bodyClassName="tazlo-report"
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={() => info && void revealItemInDir(info.diagnostics.logPath).catch((e) => setError(text(e)))} disabled={!info}>
            Open log folder
          </button>
          <button type="button" className="tazlo-button" onClick={() => void copy()} disabled={report === null}>Copy</button>
          <button type="button" className="tazlo-button" onClick={() => void saveAs()} disabled={report === null}>Save as…</button>
          <span className="tazlo-report-spacer" />
          <button type="button" className="tazlo-button" onClick={() => void byMail()} disabled={!canSend}
            title={!described ? "Describe it first" : `Opens your mail program, to ${support}`}>
            Send by e-mail
          </button>
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={() => void send()} disabled={!canSend}
            title={!described ? "Describe it first" : "To Halvane, over the internet"}>
            {sending ? "Sending…" : "Send"}
          </button>
          <button type="button" className="tazlo-button" onClick={onClose}>Close</button>
        </>
      }
    >
      {crashText && (
        <p>Sorry about that. A report helps us find and fix it: say what you were doing, check the text, and send it. Nothing is sent without you.</p>
      )}
      <div className="tazlo-report-kind" role="radiogroup">
        <label><input type="radio" name="report-kind" checked={kind === "problem"} onChange={() => chooseKind("problem")} /> A problem</label>
        <label><input type="radio" name="report-kind" checked={kind === "feedback"} onChange={() => chooseKind("feedback")} /> An idea or other feedback</label>
      </div>
      <label className="tazlo-report-field">
        {kind === "feedback" ? "Your idea or feedback" : "What you did, what you expected, and what happened instead"}
        <textarea rows={5} value={description} onChange={(e) => change(setDescription)(e.target.value)} autoFocus />
      </label>
      <label className="tazlo-report-field">
        Your e-mail, for an answer (optional)
        <input type="email" value={replyTo} placeholder="name@example.org" onChange={(e) => change(setReplyTo)(e.target.value)} />
      </label>
      <label className="tazlo-report-check">
        <input type="checkbox" checked={includeLogs} onChange={(e) => change(setIncludeLogs)(e.target.checked)} /> Include the end of the error and crash logs
      </label>
      <details className="tazlo-report-details" open={Boolean(crashText)}>
        <summary>The report (check it: the logs can contain object names and error messages of your databases; you can edit it)</summary>
        <textarea
          className="tazlo-report-text"
          aria-label="The report"
          rows={14}
          readOnly={report === null}
          value={report ?? "Collecting…"}
          onChange={(e) => setEdited(e.target.value)}
        />
      </details>
      <p className="tazlo-report-note">
        Send gives the report to Halvane over the internet. Without internet access, Send by e-mail opens your mail program with a message to {support} with the
        report in its text, no attachment (a long report: its start, and the whole of it on the clipboard to paste). No connection details or passwords are included.
      </p>
      {note && <p className="tazlo-report-info" role="status">{note}</p>}
      {error && <p className="tazlo-report-error" role="alert">{error}</p>}
    </DialogFrame>
  );
}
