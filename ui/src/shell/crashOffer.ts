// Offers once to report that the last run did not end normally.
import type { ChoiceOptions } from "./services/dialogs";
import type { ShellExtensions } from "./services/extensions";

export const NO_CRASH_ENTRY =
  "No crash entry was written: Tazlo IDE stopped responding, or it was closed from outside (a process manager, or the desktop session ending).";

export interface CrashOfferDeps {
  pref(key: string): unknown;
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  choose(options: ChoiceOptions): Promise<string | null>;
  ext: ShellExtensions;
  /** Where "Report…" goes when no problem-report dialog is there. */
  unavailable(text: string): void;
}

/** The maker's support address, as the core was built with it ("" when it cannot be read). */
async function supportAddress(deps: CrashOfferDeps): Promise<string> {
  const s = await deps.call("build_settings").catch(() => null); // handled: the fallback value stands in for what could not be read
  const address = s && typeof s === "object" ? (s as { supportEmail?: unknown }).supportEmail : undefined;
  return typeof address === "string" ? address.trim() : "";
}

export function crashOfferMessage(hasCrashText: boolean, address: string): string {
  const first = hasCrashText
    ? "Tazlo IDE did not close normally last time: it stopped because of an error."
    : "Tazlo IDE did not close normally last time: it may have stopped responding, or it was closed from outside.";
  const maker = address ? `the maker (${address})` : "the maker";
  return `${first}\n\nDo you want to report this to ${maker}? You see the report first and can change it; nothing is sent without you.`;
}

/** Runs the offer; answers what was shown ("none", "dismissed", "report"). */
export async function offerCrashReport(deps: CrashOfferDeps): Promise<"none" | "dismissed" | "report"> {
  if (deps.pref("general.reports.offerAfterCrash") === false) return "none";
  const [crash, marker] = await Promise.all([
    deps.call("crash_report_pending").then(
      (t) => (typeof t === "string" ? t : ""),
      () => "",
    ),
    (deps.ext.previousRunMarker?.() ?? Promise.resolve(false)).catch(() => false), // handled: the fallback value stands in for what could not be read
  ]);
  const crashText = crash.trim() ? crash : "";
  if (!crashText && !marker) return "none";
  if (crashText) await deps.call("crash_report_acknowledge").catch(() => {}); // the report is offered again at the next start, no harm done
  await (deps.ext.sessionRestored?.() ?? Promise.resolve()).catch(() => {}); // restoring the last session is a convenience: the start goes on
  // Without a crash entry there is nothing to report beyond what the recovery
  // question already said: one question for one unclean end.
  if (!crashText && (await (deps.ext.recoveryOffered?.() ?? Promise.resolve(false)).catch(() => false))) return "none"; // handled: the fallback value stands in for what could not be read
  const answer = await deps.choose({
    message: crashOfferMessage(Boolean(crashText), await supportAddress(deps)),
    messageType: "warning",
    choices: [
      { id: "report", label: "Report…", variant: "primary" },
      { id: "later", label: "Not now" },
    ],
  });
  if (answer !== "report") return "dismissed";
  const text = crashText || NO_CRASH_ENTRY;
  if (deps.ext.openProblemReport) deps.ext.openProblemReport("problem", text);
  else deps.unavailable(text);
  return "report";
}
