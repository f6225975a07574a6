// The Help menu's dialogs: problem reports and feedback, About and the
// documents that come with the build; the update check.
import { useEffect } from "react";
import { connectionLabel } from "../connection/model";
import { registerCommandOwner } from "../shell/services/commands";
import { extendShell } from "../shell/services/extensions";
import { openHelpTopic } from "../shell/services/helpTopics";
import { ManualHost } from "./manual/ManualHost";
import { windowHelpTopic } from "./manual/topics";
import { useWorkspace } from "../shell/services/windowManager";
import { AboutDialog, DocumentViewer } from "./AboutDialog";
import { closeHelpDialog, openHelpDialog, useHelp } from "./helpStore";
import { ProblemReportDialog } from "./ProblemReportDialog";
import { checkUpdatesNow } from "./updateFlow";
import "./help.css";

// The crash offer at start may come before this host is drawn.
extendShell({
  openProblemReport: (kind, crashText) => openHelpDialog({ kind: "report", reportKind: kind, crashText }),
  windowHelpTopic,
}, "help");

export function HelpHost() {
  const dialog = useHelp((s) => s.dialog);
  const connection = useWorkspace((s) => s.connection);
  useEffect(() => {
    const offs = [
      registerCommandOwner("help.userManual", () => openHelpTopic()),
      registerCommandOwner("help.reportProblem", () => openHelpDialog({ kind: "report", reportKind: "problem" })),
      registerCommandOwner("help.feedback", () => openHelpDialog({ kind: "report", reportKind: "feedback" })),
      registerCommandOwner("help.about", () => openHelpDialog({ kind: "about" })),
      registerCommandOwner("help.checkUpdates", () => checkUpdatesNow(false)),
    ];
    return () => offs.forEach((off) => off());
  }, []);
  return (
    <>
      <ManualHost />
      {dialog && <HelpDialogView dialog={dialog} connection={connection ? connectionLabel(connection) : null} />}
    </>
  );
}

function HelpDialogView({ dialog, connection }: { dialog: NonNullable<ReturnType<typeof useHelp.getState>["dialog"]>; connection: string | null }) {
  if (dialog.kind === "report")
    return <ProblemReportDialog key={dialog.reportKind + (dialog.crashText ?? "")} kind={dialog.reportKind} crashText={dialog.crashText} onClose={closeHelpDialog} />;
  if (dialog.kind === "about") return <AboutDialog connectionLabel={connection} onClose={closeHelpDialog} />;
  return <DocumentViewer doc={dialog.doc} onClose={() => openHelpDialog({ kind: "about" })} />;
}
