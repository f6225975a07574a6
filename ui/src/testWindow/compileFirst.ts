// Before a debug run: the tested routine's edits in a Program Unit window
// that are not in the database are compiled (for debugging) first, without
// asking when debugger.autoCompileDebug is on. Answers false to stop the run.
import { compileUnit } from "../programUnit/actions";
import { units } from "../programUnit/units";
import { listWindows } from "../shell/services/windowManager";
import { choose } from "../shell/services/dialogs";
import { prefs } from "../shell/services/prefs";
import type { TestRef } from "./store";

/** The open Program Unit window of the routine whose text differs from the database's. */
export function staleUnitOf(ref: TestRef): string | null {
  const open = new Set(listWindows().map((w) => w.id));
  for (const [id, r] of units.entries()) {
    if (!open.has(id) || !r.parts.routine.modified) continue;
    if (r.ref.owner === ref.owner && r.ref.name === ref.name && r.ref.type === ref.type && (!ref.signature || !r.ref.signature || r.ref.signature === ref.signature)) return id;
  }
  return null;
}

export async function compileBeforeDebug(ref: TestRef): Promise<boolean> {
  const id = staleUnitOf(ref);
  if (!id) return true;
  if (prefs().get("debugger.autoCompileDebug") !== true) {
    const unit = `${ref.owner ? `${ref.owner}.` : ""}${ref.name}`;
    const answer = await choose({
      message: `${unit} has changes that are not in the database. Compile them before debugging?`,
      messageType: "warning",
      choices: [
        { id: "compile", label: "Compile", variant: "primary" },
        { id: "asIs", label: "Debug as is" },
      ],
    });
    if (answer === "asIs") return true;
    if (answer !== "compile") return false;
  }
  return compileUnit(id, true);
}
