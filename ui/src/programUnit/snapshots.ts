// Versions of a routine kept before the editor's text replaced it, in
// "program-unit-history.json": newest first, one copy of each text.

export interface Snapshot {
  at: number;
  part: string;
  text: string;
}

export interface SnapshotDocs {
  load(): Promise<string | null>;
  save(text: string): Promise<unknown>;
  log(text: string): void;
}

function read(text: string | null): Record<string, Snapshot[]> {
  try {
    const raw = JSON.parse(text ?? "{}");
    return raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  } catch {
    return {};
  }
}

export function keepCount(pref: unknown): number {
  const n = typeof pref === "number" ? Math.floor(pref) : 10;
  return Math.max(0, Math.min(100, Number.isFinite(n) ? n : 10));
}

/** Puts a text in front of a unit's list; 0 kept means nothing is written. */
export async function addSnapshot(docs: SnapshotDocs, key: string, part: string, text: string, keep: number, now: number): Promise<void> {
  if (keep <= 0) return;
  try {
    const all = read(await docs.load());
    const list = (Array.isArray(all[`${key}:${part}`]) ? all[`${key}:${part}`] : []).filter((s) => s && s.text !== text);
    all[`${key}:${part}`] = [{ at: now, part, text }, ...list].slice(0, keep);
    await docs.save(JSON.stringify(all));
  } catch (e) {
    docs.log(`program-unit-history.json could not be written: ${String(e)}`);
  }
}

export async function snapshotsOf(docs: SnapshotDocs, key: string, part: string): Promise<Snapshot[]> {
  try {
    const list = read(await docs.load())[`${key}:${part}`];
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}
