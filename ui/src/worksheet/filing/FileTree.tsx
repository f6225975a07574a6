// The file tree of the Files and Templates panels: one folder level listed
// at a time, expanded folders kept in "file-trees.json".
import { useCallback, useEffect, useMemo, useState } from "react";
import { loadAppDocument, saveAppDocument } from "../../files/documents";
import { createFolder, deletePath, listFolder, renamePath, type FolderEntry } from "../../files/folders";
import { openContextMenu, type MenuEntry } from "../../shell/services/contextMenu";
import { confirm, prompt } from "../../shell/services/dialogs";
import { copyText } from "../../shell/services/desktop";
import { setStatus, showError } from "../../shell/services/messages";
import { listWindows, setWindowFile, useWorkspace } from "../../shell/services/windowManager";
import { revealItemInDir } from "../../platform/opener";
import { sqlWindows } from "../store";
import { baseName, canonicalPath, dirName, isWithin } from "./paths";
import { childPath, completedName, deleteQuestion, nameProblem, retargetWindows, windowsInside } from "./treeRules";
import { recentFiles } from "./appFiles";

export interface TreeRoot {
  path: string;
  label: string;
  removable?: boolean;
}

export interface TreeProps {
  id: "files" | "templates" | "reports";
  label: string;
  roots: TreeRoot[];
  extensions: string[];
  reloadKey: number;
  /** The extension a renamed file keeps: one for every file, or chosen from the file's old name. */
  forcedExtension?: string | ((oldName: string) => string | undefined);
  /** Filled by the tree with actions a panel's toolbar can call. */
  control?: TreeControl;
  open(path: string): void;
  menu(node: Row | null): MenuEntry[];
  displayName?(name: string): string;
}

export interface TreeControl {
  /** Asks for a folder name and makes it inside the selected folder (or beside the selected file, else in the first root). */
  newFolder?(): void;
}

export interface Row {
  path: string;
  name: string;
  isDir: boolean;
  depth: number;
  root: boolean;
  removable?: boolean;
  /** A name that is not UTF-8: shown, never opened, listed, renamed or deleted. */
  unopenable?: boolean;
}

export const UNOPENABLE_TITLE = "This name is not valid UTF-8 text: rename it in the file manager to open it here.";

// the expanded folders of every tree, read once and stored 500 ms after a change
let expandedDoc: Promise<Record<string, string[]>> | null = null;
let saveTimer: ReturnType<typeof setTimeout> | null = null;
function expandedState(): Promise<Record<string, string[]>> {
  if (!expandedDoc)
    expandedDoc = loadAppDocument("file-trees.json").then(
      (t) => {
        try {
          const v = t ? JSON.parse(t) : {};
          return v && typeof v === "object" && !Array.isArray(v) ? v : {};
        } catch {
          return {};
        }
      },
      () => ({}),
    );
  return expandedDoc;
}
function storeExpanded(tree: string, keys: string[]): void {
  void expandedState().then((doc) => {
    doc[tree] = keys;
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => void saveAppDocument("file-trees.json", JSON.stringify(doc)).catch(() => {}), 500); // the trees are a convenience: they are written again at the next change
  });
}

const clean = (e: unknown) => String(e instanceof Error ? e.message : e).replace(/^Error: /, "");

export function FileTree(props: TreeProps) {
  const { id, roots, extensions, reloadKey } = props;
  const [expanded, setExpanded] = useState<Set<string> | null>(null);
  const [listings, setListings] = useState<Map<string, { entries?: FolderEntry[]; error?: string; loading?: boolean }>>(new Map());
  const [selected, setSelected] = useState<string | null>(null);
  const windows = useWorkspace((s) => s.windows);
  const extKey = extensions.join(",");
  const rootKey = roots.map((r) => r.path).join("|");

  useEffect(() => {
    void expandedState().then((doc) => {
      const saved = Array.isArray(doc[id]) ? doc[id].filter((k) => typeof k === "string") : [];
      setExpanded(new Set(saved.length ? saved : roots.map((r) => canonicalPath(r.path))));
    });
    // read once per tree
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  useEffect(() => setListings(new Map()), [extKey, rootKey, reloadKey]);

  const load = useCallback(
    (folder: string) => {
      setListings((m) => new Map(m).set(folder, { loading: true }));
      listFolder(folder, extensions).then(
        (entries) => setListings((m) => new Map(m).set(folder, { entries })),
        (e) => setListings((m) => new Map(m).set(folder, { error: clean(e) })),
      );
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [extKey],
  );

  const refresh = (folder?: string) => {
    if (!folder) setListings(new Map());
    else load(canonicalPath(folder));
  };

  const rows = useMemo(() => {
    const out: (Row | { note: string; depth: number; key: string })[] = [];
    if (!expanded) return out;
    const walk = (folder: string, depth: number, isRoot: boolean) => {
      const l = listings.get(folder);
      if (!l) return;
      if (l.error) out.push({ note: l.error, depth, key: `${folder}!e` });
      else if (l.entries && !l.entries.length) out.push({ note: isRoot ? "Empty" : "Empty folder", depth, key: `${folder}!n` });
      for (const e of l.entries ?? []) {
        if (e.openable === false) {
          // Its shown path may be another file's: a key of its own, and nothing acts on it.
          out.push({ path: `${canonicalPath(e.path)}\u0000${out.length}`, name: e.name, isDir: e.isDir, depth, root: false, unopenable: true });
          continue;
        }
        const path = canonicalPath(e.path);
        out.push({ path, name: e.name, isDir: e.isDir, depth, root: false });
        if (e.isDir && expanded.has(path)) walk(path, depth + 1, false);
      }
    };
    for (const r of roots) {
      const path = canonicalPath(r.path);
      out.push({ path, name: r.label, isDir: true, depth: 0, root: true, removable: r.removable });
      if (expanded.has(path)) walk(path, 1, true);
    }
    return out;
  }, [roots, expanded, listings]);

  // expanded folders without a listing are listed
  useEffect(() => {
    if (!expanded) return;
    for (const r of rows) if ("path" in r && r.isDir && expanded.has(r.path) && !listings.has(r.path)) load(r.path);
    for (const r of roots) {
      const p = canonicalPath(r.path);
      if (expanded.has(p) && !listings.has(p)) load(p);
    }
  }, [rows, expanded, listings, roots, load]);

  const toggle = (path: string) => {
    setExpanded((s) => {
      const n = new Set(s ?? []);
      if (n.has(path)) n.delete(path);
      else n.add(path);
      storeExpanded(id, [...n]);
      return n;
    });
  };

  const expand = (path: string) =>
    setExpanded((s) => {
      const n = new Set(s ?? []);
      n.add(canonicalPath(path));
      storeExpanded(id, [...n]);
      return n;
    });

  const rootOf = (path: string) => roots.find((r) => isWithin(path, r.path));

  const ask = (title: string, value: string, placeholder: string) => prompt({ title, value, placeholder, validate: (t) => nameProblem(t) });

  const newFolder = async (node: Row | null) => {
    const parent = node ? (node.isDir ? node.path : dirName(node.path)) : roots[0] && canonicalPath(roots[0].path);
    if (!parent) return;
    const name = await ask("New folder", "", "Folder name");
    if (!name) return;
    const path = childPath(parent, name.trim());
    try {
      await createFolder(path);
      expand(parent);
      refresh(parent);
      setSelected(path);
    } catch (e) {
      showError(clean(e));
    }
  };

  const rename = async (node: Row) => {
    const typed = await ask(`Rename ${node.isDir ? "folder" : "file"}`, node.name, "New name");
    if (!typed || typed.trim() === node.name) return;
    const forced = typeof props.forcedExtension === "function" ? props.forcedExtension(node.name) : props.forcedExtension;
    const name = completedName(typed, node.name, node.isDir, forced);
    const parent = dirName(node.path);
    const to = childPath(parent, name);
    try {
      await renamePath(node.path, to);
      follow(node.path, to);
      refresh(parent);
      setSelected(to);
    } catch (e) {
      showError(clean(e));
    }
  };

  const follow = (from: string, to: string) => {
    for (const r of retargetWindows(listWindows().map((w) => ({ id: w.id, filePath: sqlWindows.get(w.id)?.filePath ?? w.filePath })), from, to)) {
      sqlWindows.patch(r.id, { filePath: r.path });
      setWindowFile(r.id, r.path, r.title);
    }
    void recentFiles().replace((p) => (isWithin(p, from) ? childPath(to, canonicalPath(p).slice(canonicalPath(from).length)) : null));
  };

  const move = async (node: Row) => {
    const root = rootOf(node.path);
    if (!root) return;
    const folders: string[] = [];
    const queue: { path: string; depth: number }[] = [{ path: canonicalPath(root.path), depth: 0 }];
    while (queue.length && folders.length < 1000) {
      const f = queue.shift()!;
      folders.push(f.path);
      if (f.depth >= 6) continue;
      try {
        const list = await listFolder(f.path, ["\u0000none"]);
        for (const e of list) if (e.isDir && folders.length + queue.length < 1000) queue.push({ path: canonicalPath(e.path), depth: f.depth + 1 });
      } catch {
        // unreadable folders are left out
      }
    }
    const here = dirName(node.path);
    const offered = folders.filter((f) => f !== here && !(node.isDir && isWithin(f, node.path)));
    if (!offered.length) {
      setStatus("There is no other folder to move to");
      return;
    }
    const { pickFromList } = await import("../../shell/services/dialogs");
    const rootPath = canonicalPath(root.path);
    const picked = await pickFromList({
      title: `Move ${node.name} to`,
      placeholder: "Destination folder",
      items: offered.map((f) => (f === rootPath ? { id: f, label: root.label, description: f } : { id: f, label: f.slice(rootPath.length + 1) })),
    });
    if (!picked) return;
    const to = childPath(picked, node.name);
    try {
      await renamePath(node.path, to);
      follow(node.path, to);
      refresh(here);
      expand(picked);
      refresh(picked);
      setSelected(to);
    } catch (e) {
      showError(clean(e));
    }
  };

  const remove = async (node: Row) => {
    const shown = windowsInside(listWindows().map((w) => ({ id: w.id, filePath: sqlWindows.get(w.id)?.filePath ?? w.filePath })), node.path);
    const ok = await confirm({ message: deleteQuestion(node.name, node.isDir, shown.length), confirmText: "Delete", cancelText: "Cancel", messageType: "warning" });
    if (!ok) return;
    try {
      await deletePath(node.path);
      for (const w of shown) sqlWindows.patch(w, { modified: true });
      refresh(dirName(node.path));
      setStatus(`${node.name} deleted`);
    } catch (e) {
      showError(clean(e));
    }
  };

  const menuFor = (node: Row | null): MenuEntry[] => {
    if (node?.unopenable) return [{ kind: "item", label: "Refresh", action: () => refresh() }];
    const common: MenuEntry[] = [];
    if (node && !node.root) {
      common.push(
        { kind: "item", label: "Rename…", shortcut: "F2", action: () => void rename(node) },
        { kind: "item", label: "Move…", action: () => void move(node) },
        { kind: "item", label: "Delete", shortcut: "Del", danger: true, action: () => void remove(node) },
        { kind: "separator" },
      );
    }
    common.push({ kind: "item", label: "Refresh", action: () => refresh() });
    if (node) {
      common.push(
        { kind: "item", label: "Open Containing Folder", action: () => void revealItemInDir(node.path).catch((e) => showError(clean(e))) },
        { kind: "item", label: "Copy Path", action: () => void copyText(node.path).then((ok) => ok && setStatus("Path copied")) },
      );
    }
    return [...props.menu(node), { kind: "item", label: "New Folder…", action: () => void newFolder(node) }, { kind: "separator" }, ...common];
  };

  const activate = (r: Row) => {
    if (r.unopenable) showError(`${r.name} cannot be opened here: its name is not valid UTF-8 text. Rename it in the file manager first.`);
    else if (r.isDir) toggle(r.path);
    else props.open(r.path);
  };
  const list = rows.filter((r): r is Row => "path" in r);
  if (props.control) props.control.newFolder = () => void newFolder(list.find((r) => r.path === selected) ?? null);
  const onKey = (e: React.KeyboardEvent) => {
    const at = list.findIndex((r) => r.path === selected);
    const node = list[at];
    if (e.key === "ArrowDown") setSelected(list[Math.min(list.length - 1, at + 1)]?.path ?? null);
    else if (e.key === "ArrowUp") setSelected(list[Math.max(0, at - 1)]?.path ?? null);
    else if (e.key === "Home") setSelected(list[0]?.path ?? null);
    else if (e.key === "End") setSelected(list[list.length - 1]?.path ?? null);
    else if (e.key === "Enter" && node) activate(node);
    else if (node?.unopenable && (e.key === "F2" || e.key === "Delete" || e.key === "ArrowRight")) return;
    else if (e.key === "F2" && node && !node.root) void rename(node);
    else if (e.key === "Delete" && node && !node.root) void remove(node);
    else if (e.key === "ArrowRight" && node?.isDir && !expanded?.has(node.path)) toggle(node.path);
    else if (e.key === "ArrowLeft" && node?.isDir && expanded?.has(node.path)) toggle(node.path);
    else return;
    e.preventDefault();
  };

  const openFiles = new Set(windows.map((w) => (w.kind === "sql" ? canonicalPath(sqlWindows.get(w.id)?.filePath ?? w.filePath ?? "") : "")));

  return (
    <div
      className="tazlo-file-tree"
      role="tree"
      aria-label={props.label}
      tabIndex={0}
      data-tree={id}
      onKeyDown={onKey}
      onContextMenu={(e) => {
        if (e.target !== e.currentTarget) return;
        e.preventDefault();
        openContextMenu(e.clientX, e.clientY, menuFor(null));
      }}
    >
      {rows.map((r) =>
        "note" in r ? (
          <div key={r.key} className="tazlo-tree-note" style={{ paddingLeft: 8 + r.depth * 14 }}>
            {r.note}
          </div>
        ) : (
          <div
            key={r.path}
            role="treeitem"
            aria-selected={selected === r.path}
            aria-expanded={r.isDir ? !!expanded?.has(r.path) : undefined}
            className={`tazlo-tree-row${selected === r.path ? " tazlo-selected" : ""}${openFiles.has(r.path) ? " tazlo-tree-open" : ""}${r.unopenable ? " tazlo-tree-unopenable" : ""}`}
            data-path={r.unopenable ? undefined : r.path}
            title={r.unopenable ? UNOPENABLE_TITLE : openFiles.has(r.path) ? `${r.path}\nOpen in a SQL Window` : r.path}
            style={{ paddingLeft: 4 + r.depth * 14 }}
            onClick={() => setSelected(r.path)}
            onDoubleClick={() => activate(r)}
            onContextMenu={(e) => {
              e.preventDefault();
              setSelected(r.path);
              openContextMenu(e.clientX, e.clientY, menuFor(r));
            }}
          >
            <span
              className="tazlo-tree-twisty"
              onClick={(e) => {
                if (!r.isDir || r.unopenable) return;
                e.stopPropagation();
                toggle(r.path);
              }}
            >
              {r.isDir && !r.unopenable ? (listings.get(r.path)?.loading ? "…" : expanded?.has(r.path) ? "▾" : "▸") : ""}
            </span>
            <span className="tazlo-tree-name">{r.root || r.isDir || !props.displayName ? r.name : props.displayName(r.name)}</span>
          </div>
        ),
      )}
    </div>
  );
}

export { baseName };
