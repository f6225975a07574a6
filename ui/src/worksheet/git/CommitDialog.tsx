// The commit dialog of a repository: its changed files, a message, and
// commit, pull and push.
import { GitBranch } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { commitPaths, type GitView, type RepositoryStatus } from "./gitView";

const LETTER_TIPS: Record<string, string> = { M: "Modified", A: "Added", D: "Deleted", R: "Renamed", U: "Untracked (new)", C: "Copied" };

export interface CommitActions {
  commit(root: string, paths: string[], message: string): Promise<string>;
  sync(root: string, action: "pull" | "push"): Promise<string>;
  compare(root: string, path: string): void;
  notify(text: string): void;
  showError(text: string): void;
}

function letterOf(index: string, worktree: string): string {
  if (index === "?") return "U";
  const l = worktree === " " ? index : worktree;
  return (l === "?" ? "U" : l).trim();
}

function CommitView({ view, root, actions, onClose }: { view: GitView; root: string; actions: CommitActions; onClose(): void }) {
  const [status, setStatus] = useState<RepositoryStatus | undefined>(view.status(root));
  const [known, setKnown] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [message, setMessage] = useState("");
  const [running, setRunning] = useState<string | null>(null);
  const [output, setOutput] = useState("");

  const refresh = useCallback(async () => {
    const st = await view.refresh(root);
    setStatus(st);
    setKnown(true);
    setSelected(new Set((st?.files ?? []).map((f) => f.path)));
  }, [view, root]);
  useEffect(() => void refresh(), [refresh]);

  const run = async (label: "Pull" | "Push" | "Commit", job: () => Promise<string>, done: string) => {
    setRunning(label);
    setOutput(`${label}…`);
    try {
      const answer = await job();
      setOutput(answer.trim());
      actions.notify(done);
      if (label === "Commit") setMessage("");
    } catch (e) {
      const text = String(e instanceof Error ? e.message : e);
      setOutput(text);
      actions.showError(`${label} failed: ${text.split("\n")[0]}`);
    } finally {
      setRunning(null);
      await refresh();
    }
  };

  const files = status?.files ?? [];
  const n = files.filter((f) => selected.has(f.path)).length;
  const commit = () =>
    void run("Commit", () => actions.commit(root, commitPaths(files, selected), message.trim()), `Committed ${n} file${n === 1 ? "" : "s"}.`);

  return (
    <DialogFrame
      title="Commit"
      width={720}
      helpTopic="version-control"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="tazlo-button" disabled={!!running} title="Get the commits of the upstream branch (fast-forward only)"
            onClick={() => void run("Pull", () => actions.sync(root, "pull"), "Pulled the latest commits.")}>
            Pull{status && status.behind > 0 ? ` (${status.behind})` : ""}
          </button>
          <button type="button" className="tazlo-button" data-action="push" disabled={!!running} title="Send your commits to the upstream branch"
            onClick={() => void run("Push", () => actions.sync(root, "push"), "Pushed your commits.")}>
            Push{status && status.ahead > 0 ? ` (${status.ahead})` : ""}
          </button>
          <button type="button" className="tazlo-button" onClick={onClose}>Close</button>
          <button type="button" className="tazlo-button tazlo-button-primary" data-action="commit" disabled={!!running || n === 0 || !message.trim()} onClick={commit}>
            Commit{n ? ` ${n}` : ""}
          </button>
        </>
      }
    >
      <div className="tazlo-commit">
        <div className="tazlo-commit-head">
          <GitBranch size={14} /> <b className="tazlo-commit-branch">{status?.branch ?? "…"}</b>{" "}
          <span className="tazlo-commit-root" title={root}>{root}</span>
          <button type="button" className="tazlo-button" title="Refresh" onClick={() => void refresh()}>Refresh</button>
        </div>
        <div className="tazlo-commit-files">
          {files.length === 0 ? (
            <div className="tazlo-commit-empty">{known ? "Nothing to commit: the working copy is clean." : "Reading the repository…"}</div>
          ) : (
            files.map((f) => {
              const l = letterOf(f.index, f.worktree);
              return (
                <label key={f.path} className="tazlo-commit-file" title="Double-click to compare with HEAD" onDoubleClick={() => actions.compare(root, f.path)}>
                  <input
                    type="checkbox"
                    checked={selected.has(f.path)}
                    onChange={(e) =>
                      setSelected((s) => {
                        const next = new Set(s);
                        if (e.target.checked) next.add(f.path);
                        else next.delete(f.path);
                        return next;
                      })
                    }
                  />
                  <span className={`tazlo-git-letter tazlo-git-${l}`} title={LETTER_TIPS[l] ?? l}>{l}</span>
                  <span className="tazlo-commit-path">{f.path}</span>
                </label>
              );
            })
          )}
        </div>
        <textarea className="tazlo-commit-message" rows={3} placeholder="Commit message" aria-label="Commit message" value={message} onChange={(e) => setMessage(e.target.value)} />
        {output ? <pre className="tazlo-commit-output">{output}</pre> : null}
      </div>
    </DialogFrame>
  );
}

let root: Root | null = null;

export function openCommitDialog(view: GitView, repo: string, actions: CommitActions): void {
  if (!root) {
    const host = document.createElement("div");
    host.className = "tazlo-recall-host";
    document.body.appendChild(host);
    root = createRoot(host);
  }
  root.render(<CommitView key={`${repo}-${Date.now()}`} view={view} root={repo} actions={actions} onClose={() => root?.render(null)} />);
}
