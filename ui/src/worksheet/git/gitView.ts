// What the interface knows of git: which repository holds a folder (asked
// once per folder) and the status of each repository, refreshed on a timer
// and after writes.
import { canonicalPath, dirName } from "../filing/paths";

export interface FileStatus {
  path: string;
  index: string;
  worktree: string;
  from?: string;
}

export interface RepositoryStatus {
  root: string;
  branch: string;
  ahead: number;
  behind: number;
  files: FileStatus[];
}

export interface GitDeps {
  call<T>(command: string, args: Record<string, unknown>): Promise<T>;
  pref(key: string): unknown;
}

/** Arguments every git command carries: the configured program, when set. */
export function withExecutable(deps: Pick<GitDeps, "pref">, args: Record<string, unknown>): Record<string, unknown> {
  const exe = deps.pref("git.executable");
  return typeof exe === "string" && exe.trim() ? { ...args, executable: exe.trim() } : args;
}

/** The path relative to the root when it lies below it (case matters), else the path itself. */
export function relativePath(root: string, path: string): string {
  const r = canonicalPath(root);
  const p = canonicalPath(path);
  return p.startsWith(r === "/" ? "/" : `${r}/`) ? p.slice(r.length + (r === "/" ? 0 : 1)) : p;
}

/** The letter a file's status shows, or "". */
export function statusLetter(f: FileStatus | undefined): string {
  if (!f) return "";
  if (f.index === "?") return "U";
  let l = f.worktree === " " ? f.index : f.worktree;
  if (l === "?") l = "U";
  return l.trim();
}

export const TAB_TOOLTIPS: Record<string, string> = {
  M: "Modified since the last commit",
  A: "Added",
  D: "Deleted",
  R: "Renamed",
  U: "Not in Git yet (untracked)",
};

/** Paths a commit sends: a staged rename or copy brings its source too, so its deletion goes with it. */
export function commitPaths(files: FileStatus[], selected: ReadonlySet<string>): string[] {
  const out: string[] = [];
  for (const f of files) {
    if (!selected.has(f.path)) continue;
    out.push(f.path);
    if (f.from && f.index === "R" && !out.includes(f.from)) out.push(f.from);
  }
  return out;
}

export class GitView {
  private roots = new Map<string, string | null>();
  private pending = new Map<string, Promise<string | null>>();
  private statuses = new Map<string, RepositoryStatus>();
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  changes = 0;

  constructor(private deps: GitDeps) {}

  enabled(): boolean {
    return this.deps.pref("git.enabled") !== false;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed() {
    this.changes += 1;
    for (const l of [...this.listeners]) l();
  }

  /** The known root of a file's folder: undefined when not asked yet. */
  knownRoot(filePath: string): string | null | undefined {
    return this.roots.get(dirName(filePath));
  }

  /** The repository of a file (its folder is asked once per run). */
  lookup(filePath: string): Promise<string | null> {
    if (!this.enabled()) return Promise.resolve(null);
    const folder = dirName(filePath);
    if (this.roots.has(folder)) return Promise.resolve(this.roots.get(folder)!);
    let p = this.pending.get(folder);
    if (!p) {
      p = this.deps.call<string | null>("git_repository", withExecutable(this.deps, { path: filePath })).then(
        (r) => (r ? canonicalPath(r.replace(/\\/g, "/")) : null),
        () => null,
      ).then((root) => {
        this.roots.set(folder, root);
        this.pending.delete(folder);
        this.changed();
        return root;
      });
      this.pending.set(folder, p);
    }
    return p;
  }

  status(root: string): RepositoryStatus | undefined {
    return this.statuses.get(root);
  }

  async refresh(root: string): Promise<RepositoryStatus | undefined> {
    try {
      const st = await this.deps.call<RepositoryStatus>("git_status", withExecutable(this.deps, { root }));
      this.statuses.set(root, st);
    } catch {
      this.statuses.delete(root);
    }
    this.changed();
    return this.statuses.get(root);
  }

  refreshAll(): void {
    for (const root of [...this.statuses.keys()]) void this.refresh(root);
  }

  /** After a write: the file's repository is read again. */
  async written(path: string): Promise<void> {
    const root = await this.lookup(path);
    if (root) await this.refresh(root);
  }

  /** The tab letter of a file; starts the lookup when its folder was never asked. */
  letter(filePath: string): string {
    if (!this.enabled() || this.deps.pref("git.statusInTabs") === false) return "";
    const root = this.knownRoot(filePath);
    if (root === undefined) {
      void this.lookup(filePath).then((r) => {
        if (r && !this.statuses.has(r)) void this.refresh(r);
      });
      return "";
    }
    if (!root) return "";
    const st = this.statuses.get(root);
    if (!st) return "";
    const rel = relativePath(root, filePath);
    return statusLetter(st.files.find((f) => f.path === rel));
  }

  timers(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    const secs = Number(this.deps.pref("git.autoRefresh") ?? 0);
    if (secs > 0) this.timer = setInterval(() => this.refreshAll(), secs * 1000);
  }
}
