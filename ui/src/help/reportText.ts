// The plain text of a problem report or of feedback, as the user reads it
// before it is sent: no password in it, whoever typed or logged one.
import { redactText } from "../shell/secretText";

export interface Diagnostics {
  os: string;
  arch: string;
  logDir: string;
  logPath: string;
  logTail: string;
  crashTail: string;
}

export interface ReportInput {
  kind: "problem" | "feedback";
  version: string;
  frameworkVersion: string;
  diagnostics: Diagnostics;
  replyTo: string;
  description: string;
  crashText?: string;
  includeLogs: boolean;
  now: Date;
}

function utc(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getUTCFullYear()}-${p(d.getUTCMonth() + 1)}-${p(d.getUTCDate())} ${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:${p(d.getUTCSeconds())}`;
}

export function buildReport(r: ReportInput): string {
  const problem = r.kind === "problem";
  const lines: string[] = [
    problem ? "Tazlo IDE problem report" : "Tazlo IDE feedback",
    `Tazlo IDE for PostgreSQL ${r.version} (WebKitGTK ${r.frameworkVersion}) · ${r.diagnostics.os} ${r.diagnostics.arch}`,
    "Tazlo IDE for PostgreSQL (free)",
    `Created ${utc(r.now)} UTC`,
  ];
  const reply = r.replyTo.trim();
  if (reply) lines.push(`Reply to: ${reply}`);
  lines.push("", problem ? "What I did, what I expected and what happened instead:" : "Feedback:", r.description.trim(), "");
  if (r.crashText) lines.push("--- Tazlo IDE stopped unexpectedly last time (crash log)", r.crashText.trim(), "");
  if (r.includeLogs)
    lines.push(
      `--- Error log (end of ${r.diagnostics.logPath})`,
      r.diagnostics.logTail || "(empty)",
      "",
      "--- Crash log (end)",
      r.diagnostics.crashTail || "(empty)",
    );
  return redactText(lines.join("\n").replace(/\s+$/, ""));
}

export function sentText(kind: "problem" | "feedback", reference: string, replyTo: string): string {
  return (
    (kind === "problem" ? "Your report was sent" : "Your feedback was sent") +
    (reference ? ` (${reference})` : "") +
    ". Thank you!" +
    (replyTo ? ` We answer at ${replyTo}.` : "")
  );
}
