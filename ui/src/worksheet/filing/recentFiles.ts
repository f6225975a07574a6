// The recent files list, newest first, stored as "recent-files.json".
import { samePath } from "./paths";
import { StoredPathList, type PathListDeps } from "./pathList";

export interface RecentDeps extends PathListDeps {
  pref(key: string): unknown;
}

export class RecentFiles extends StoredPathList {
  constructor(private recentDeps: RecentDeps) {
    super(recentDeps, "Recent files", samePath);
  }

  private limit(): number {
    const v = this.recentDeps.pref("general.recent.files");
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
}
