// Where the Program Unit windows join crash recovery: their uncompiled edits
// go into the snapshot, and come back when the user asks for them.
import type { RecoveredUnit } from "./recovery";

export interface UnitRecoveryHooks {
  snapshot(): RecoveredUnit[];
  reopen(units: RecoveredUnit[]): void;
}

let hooks: UnitRecoveryHooks | null = null;
let waiting: RecoveredUnit[] = [];

export function setUnitRecovery(h: UnitRecoveryHooks): void {
  hooks = h;
  // a restore answered before the windows plugged in
  if (waiting.length) {
    const list = waiting;
    waiting = [];
    h.reopen(list);
  }
}

export function unitSnapshot(): RecoveredUnit[] {
  return hooks?.snapshot() ?? [];
}

export function reopenUnits(list: RecoveredUnit[]): void {
  if (!list.length) return;
  if (hooks) hooks.reopen(list);
  else waiting = [...waiting, ...list];
}
