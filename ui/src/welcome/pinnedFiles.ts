// The files pinned on the Home page, stored as "pinned-files.json".
import { loadAppDocument, saveAppDocument } from "../files/documents";
import { StoredPathList, type PathListDeps } from "../worksheet/filing/pathList";
import { samePath } from "../worksheet/filing/paths";

export class PinnedFiles extends StoredPathList {
  constructor(deps: PathListDeps) {
    super(deps, "Pinned files", samePath);
  }

  /** Unpins a pinned path, else pins it first; answers whether it is pinned now. Fails when the list could not be stored. */
  async toggle(path: string): Promise<boolean> {
    // the stored pins come first, so that a toggle cannot write over them
    await this.load();
    const pinned = !this.has(path);
    this.files = pinned ? [path, ...this.files] : this.files.filter((f) => !samePath(f, path));
    this.notify();
    const failure = await this.store();
    if (failure) throw failure;
    return pinned;
  }
}

let pinned: PinnedFiles | null = null;

export function pinnedFiles(): PinnedFiles {
  if (!pinned)
    pinned = new PinnedFiles({
      load: () => loadAppDocument("pinned-files.json"),
      save: (c) => saveAppDocument("pinned-files.json", c),
    });
  return pinned;
}
