// The recent files list, newest first, stored as "recent-files.json".
import { samePath } from "./paths";

export interface RecentDeps {
  load(): Promise<string | null>;
  save(content: string): Promise<unknown>;
  pref(key: string): unknown;
  log?(text: string, error?: unknown): void;
}

export class RecentFiles {
  private files: string[] = [];
  private loading: Promise<void> | null = null;
  private listeners = new Set<() => void>();

  constructor(private deps: RecentDeps) {}

  private log(t: string, e?: unknown) {
    (this.deps.log ?? ((a, b) => console.error(a, b)))(t, e);
  }

  load(): Promise<void> {
    if (!this.loading)
      this.loading = this.deps.load().then(
        (text) => {
          if (!text) return;
          try {
            const doc = JSON.parse(text) as { files?: unknown };
            const list = Array.isArray(doc?.files) ? doc.files.filter((f): f is string => typeof f === "string") : [];
            this.files = [...this.files, ...list.filter((f) => !this.files.some((g) => samePath(f, g)))];
            this.notify();
          } catch (e) {
            this.log("[Tazlo IDE] Recent files could not be read", e);
          }
        },
        (e) => this.log("[Tazlo IDE] Recent files could not be read", e),
      );
    return this.loading;
  }

  list(): readonly string[] {
    return this.files;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private notify() {
    for (const l of [...this.listeners]) l();
  }

  private limit(): number {
    const v = this.deps.pref("general.recent.files");
    return typeof v === "number" && v >= 0 ? Math.min(100, Math.floor(v)) : 20;
  }

  async add(path: string): Promise<void> {
    this.files = [path, ...this.files.filter((f) => !samePath(f, path))].slice(0, this.limit());
    this.notify();
    await this.store();
  }

  /** After a rename or move: entries below `from` follow to `to`. */
  async replace(map: (path: string) => string | null): Promise<void> {
    let changed = false;
    this.files = this.files.map((f) => {
      const n = map(f);
      if (n && n !== f) changed = true;
      return n ?? f;
    });
    if (changed) {
      this.notify();
      await this.store();
    }
  }

  private async store() {
    try {
      await this.deps.save(JSON.stringify({ files: this.files }));
    } catch (e) {
      this.log("[Tazlo IDE] Recent files could not be saved", e);
    }
  }
}
