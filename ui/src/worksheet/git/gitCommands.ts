// The git commands of the interface: commit, compare with HEAD, file
// history, pull and push, and the status letters of the document tabs.
import { call } from "../../commands/client";
import { onSourceFileWritten, readSourceFile } from "../../files/sourceFiles";
import { registerCommandOwner } from "../../shell/services/commands";
import { openFileDialog } from "../../shell/services/desktop";
import { pickFromList } from "../../shell/services/dialogs";
import { notify, setStatus, showError } from "../../shell/services/messages";
import { prefs } from "../../shell/services/prefs";
import { activeWindow } from "../../shell/services/windowManager";
import { sqlWindows } from "../store";
import { openComparison } from "../filing/appFiles";
import { baseName, canonicalPath } from "../filing/paths";
import { openCommitDialog } from "./CommitDialog";
import { GitView, TAB_TOOLTIPS, relativePath, withExecutable } from "./gitView";
import { createElement } from "react";
import { registerTabMark } from "../../shell/main/WindowArea";
import "./git.css";

let view: GitView | null = null;

export function gitView(): GitView {
  if (!view) view = new GitView({ call: (c, a) => call(c, a), pref: (k) => prefs().get(k) });
  return view;
}

const deps = { pref: (k: string) => prefs().get(k) };

function activeFile(): { id: string; path: string } | null {
  const w = activeWindow();
  if (!w || w.kind !== "sql") return null;
  const path = sqlWindows.get(w.id)?.filePath ?? w.filePath;
  return path ? { id: w.id, path } : null;
}

/** The repository for Commit, Pull and Push; null when the user gave up. */
async function chooseRepository(): Promise<string | null> {
  const v = gitView();
  const f = activeFile();
  if (f) {
    const r = await v.lookup(f.path);
    if (r) return r;
  }
  const preset = prefs().get("git.repository");
  if (typeof preset === "string" && preset.trim()) {
    const r = await v.lookup(`${preset.trim().replace(/\/+$/, "")}/.`);
    if (r) return r;
  }
  const picked = await openFileDialog({ directory: true, title: "Choose a folder of a Git repository" });
  const folder = Array.isArray(picked) ? picked[0] : picked;
  if (!folder) return null;
  const r = await v.lookup(`${folder.replace(/\/+$/, "")}/.`);
  if (!r) notify.warning(`${folder} is not in a Git repository.`);
  return r;
}

const show = (root: string, revision: string, path: string) =>
  call<string | null>("git_show", withExecutable(deps, { root, revision, path: relativePath(root, path) }));

async function fileOfRepository(): Promise<{ file: NonNullable<ReturnType<typeof activeFile>>; root: string } | null> {
  const file = activeFile();
  if (!file) {
    notify.warning("Open a SQL file of a Git repository first (or save the window into one).");
    return null;
  }
  const root = await gitView().lookup(file.path);
  if (!root) {
    notify.warning(`${file.path} is not in a Git repository.`);
    return null;
  }
  return { file, root };
}

async function sync(action: "pull" | "push"): Promise<void> {
  const root = await chooseRepository();
  if (!root) return;
  setStatus(action === "pull" ? "Pulling…" : "Pushing…");
  try {
    const out = await call<string>("git_sync", withExecutable(deps, { root, action }));
    const last = String(out ?? "").split("\n").map((l) => l.trim()).filter(Boolean).pop();
    notify.info(last || (action === "pull" ? "Up to date." : "Pushed."));
  } catch (e) {
    showError(e);
  } finally {
    setStatus("Ready");
    void gitView().refresh(root);
  }
}

export function installGit(editorText: (id: string) => string): void {
  const v = gitView();
  const tabs = registerTabMark((w) => {
    const path = w.kind === "sql" ? sqlWindows.get(w.id)?.filePath ?? w.filePath : null;
    const l = path ? v.letter(path) : "";
    return l ? createElement("span", { className: `tazlo-git-letter tazlo-git-${l}`, title: TAB_TOOLTIPS[l] ?? l }, l) : null;
  });
  v.subscribe(() => tabs.changed());
  v.timers();
  prefs().subscribe(() => v.timers());
  onSourceFileWritten((p) => void v.written(p));
  registerCommandOwner(["git.commit", "git.compareWithHead", "git.fileHistory", "git.pull", "git.push"], async (cmd) => {
    switch (cmd) {
      case "git.commit": {
        const root = await chooseRepository();
        if (!root) return;
        openCommitDialog(v, root, {
          commit: (r, paths, message) => call<string>("git_commit", withExecutable(deps, { root: r, paths, message })),
          sync: (r, action) => call<string>("git_sync", withExecutable(deps, { root: r, action })),
          notify: (t) => notify.info(t),
          showError: (t) => showError(t),
          compare: (r, path) => {
            const full = canonicalPath(`${r}/${path}`);
            const name = baseName(full);
            void Promise.all([show(r, "HEAD", full).catch(() => null), readSourceFile(full).then((f) => f.content, () => "")]).then(([head, disk]) => // handled: a file not in HEAD compares against nothing
              openComparison(`${name} ↔ HEAD`, { title: `${name} at HEAD`, text: head ?? "" }, { title: `${name} (on disk)`, text: disk }),
            );
          },
        });
        return;
      }
      case "git.compareWithHead": {
        const f = await fileOfRepository();
        if (!f) return;
        const name = baseName(f.file.path);
        try {
          const head = await show(f.root, "HEAD", f.file.path);
          openComparison(
            `${name} ↔ HEAD`,
            { title: head == null ? `${name} at HEAD (not committed yet)` : `${name} at HEAD`, text: head ?? "" },
            { title: `${name} (this window)`, text: editorText(f.file.id) },
          );
        } catch (e) {
          showError(e);
        }
        return;
      }
      case "git.fileHistory": {
        const f = await fileOfRepository();
        if (!f) return;
        const name = baseName(f.file.path);
        try {
          const log = await call<{ hash: string; author: string; date: string; subject: string }[]>(
            "git_log", withExecutable(deps, { root: f.root, path: relativePath(f.root, f.file.path), limit: 50 }),
          );
          if (!log.length) {
            notify.info(`${name} has no commits yet.`);
            return;
          }
          const picked = await pickFromList({
            title: `History of ${name}`,
            items: log.map((c) => ({ id: c.hash, label: c.subject || "(no message)", description: `${c.date} · ${c.author} · ${c.hash.slice(0, 8)}` })),
          });
          const c = log.find((x) => x.hash === picked);
          if (!c) return;
          const text = await show(f.root, c.hash, f.file.path);
          const short = c.hash.slice(0, 8);
          openComparison(`${name} ↔ ${short}`, { title: `${name} at ${short} (${c.date})`, text: text ?? "" }, { title: `${name} (this window)`, text: editorText(f.file.id) });
        } catch (e) {
          showError(e);
        }
        return;
      }
      case "git.pull":
      case "git.push":
        return sync(cmd === "git.pull" ? "pull" : "push");
    }
  });
}
