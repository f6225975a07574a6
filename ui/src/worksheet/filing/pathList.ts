// A list of file paths kept in an application document as {"files": [paths]}:
// loaded once per run, told to subscribers on every change, stored at once.

export interface PathListDeps {
  load(): Promise<string | null>;
  save(content: string): Promise<unknown>;
  log?(text: string, error?: unknown): void;
}

export class StoredPathList {
  protected files: string[] = [];
  private loading: Promise<void> | null = null;
  private listeners = new Set<() => void>();

  /** `what` names the list in the log: "Recent files", "Pinned files". */
  constructor(
    protected deps: PathListDeps,
    private what: string,
    private same: (a: string, b: string) => boolean,
  ) {}

  protected log(t: string, e?: unknown) {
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
            // entries made before the load finished stay first
            const merged = [...this.files];
            for (const f of list) if (!merged.some((g) => this.same(f, g))) merged.push(f);
            this.files = merged;
            this.notify();
          } catch (e) {
            this.log(`[Tazlo IDE] ${this.what} could not be read`, e);
          }
        },
        (e) => this.log(`[Tazlo IDE] ${this.what} could not be read`, e),
      );
    return this.loading;
  }

  list(): readonly string[] {
    return this.files;
  }

  has(path: string): boolean {
    return this.files.some((f) => this.same(f, path));
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  protected notify() {
    for (const l of [...this.listeners]) l();
  }

  /** Writes the list; answers the failure (already logged), or null. */
  protected async store(): Promise<unknown> {
    try {
      await this.deps.save(JSON.stringify({ files: this.files }));
      return null;
    } catch (e) {
      this.log(`[Tazlo IDE] ${this.what} could not be saved`, e);
      return e ?? new Error(`${this.what} could not be saved`);
    }
  }
}
