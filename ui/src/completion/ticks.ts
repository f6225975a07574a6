// Ticked columns of an open select-list column list: Ctrl+click ticks a row,
// Enter or Tab inserts every ticked column in tick order.
import { allColumnsText, type CompletionAnswer } from "./engine";

export type ColumnPick = NonNullable<CompletionAnswer["columnPick"]>;

export class ColumnTicks {
  private pick: ColumnPick | null = null;
  private ticked: string[] = [];
  private lastPress = -Infinity;

  /** A new list was offered: ticks belong to the list they were made in. */
  offered(pick: ColumnPick | undefined): void {
    if (!pick || !this.pick || pick.from !== this.pick.from || pick.qualifier !== this.pick.qualifier) this.ticked = [];
    this.pick = pick ?? null;
  }

  /** Ticks or unticks a row's column; false when the row is not a column of the list. */
  toggle(label: string): boolean {
    if (!this.pick || !(label in this.pick.columns)) return false;
    const i = this.ticked.indexOf(label);
    if (i >= 0) this.ticked.splice(i, 1);
    else this.ticked.push(label);
    return true;
  }

  isTicked(label: string): boolean {
    return this.ticked.includes(label);
  }

  has(): boolean {
    return this.ticked.length > 0;
  }

  clear(): void {
    this.ticked = [];
  }

  pointerPressed(now: number): void {
    this.lastPress = now;
  }

  /** The text for the ticked columns (plus an accepted one), and where it goes from. */
  text(accepted?: string, now = -Infinity): { from: number; text: string } | null {
    if (!this.pick || this.ticked.length === 0) return null;
    const labels = [...this.ticked];
    if (accepted && !labels.includes(accepted) && now - this.lastPress <= 1000) labels.push(accepted);
    const cols = labels.map((l) => ({ insertText: this.pick!.columns[l] }));
    return { from: this.pick.from, text: allColumnsText(cols, this.pick.qualifier, this.pick.indent) };
  }
}
