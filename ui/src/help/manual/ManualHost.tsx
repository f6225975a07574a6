// Shows the manual when any part of the interface asks with the help event.
import { useEffect, useState } from "react";
import { HELP_EVENT } from "../../shell/services/helpTopics";
import { UserManualDialog } from "./UserManualDialog";

export function ManualHost() {
  const [open, setOpen] = useState<{ topic: string | null } | null>(null);
  useEffect(() => {
    const onHelp = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      const topic = typeof detail === "string" && detail.trim() ? detail.trim() : null;
      setOpen({ topic });
    };
    window.addEventListener(HELP_EVENT, onHelp);
    return () => window.removeEventListener(HELP_EVENT, onHelp);
  }, []);
  if (!open) return null;
  // another topic builds the dialog afresh, which also empties the search
  return <UserManualDialog key={open.topic ?? ""} topic={open.topic} onClose={() => setOpen(null)} />;
}
