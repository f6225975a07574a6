// Program Unit windows in crash recovery: each loaded window whose text
// differs from the database's is kept in the snapshot, and reopened with
// that text when the user asks at the next start.
import { listWindows } from "../shell/services/windowManager";
import { setUnitRecovery } from "../worksheet/filing/unitRecovery";
import type { RecoveredUnit } from "../worksheet/filing/recovery";
import { modelOf, openProgramUnit } from "./actions";
import { units } from "./units";

export function uncompiledUnits(): RecoveredUnit[] {
  const open = new Set(listWindows().map((w) => w.id));
  const out: RecoveredUnit[] = [];
  for (const [id, r] of units.entries()) {
    if (!r.loaded || !open.has(id)) continue;
    const text = modelOf(id).getValue();
    if (text === r.parts.routine.dbSource) continue;
    out.push({ id, owner: r.ref.owner, name: r.ref.name, type: r.ref.type, signature: r.ref.signature ?? null, texts: { body: text } });
  }
  return out;
}

export function installUnitRecovery(): void {
  setUnitRecovery({
    snapshot: uncompiledUnits,
    reopen: (list) => {
      for (const u of list) {
        const text = u.texts.body;
        if (text === undefined) continue;
        void openProgramUnit({ owner: u.owner, name: u.name, type: u.type, signature: u.signature }, { reuse: false, restoredText: text });
      }
    },
  });
}
