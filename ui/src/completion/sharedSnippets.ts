// Snippets shared through a folder: ".json" files of entries and ".sql" files of one snippet each.
import { call } from "../commands/client";
import { listDirectory } from "../files/folders";
import { notify } from "../shell/services/messages";
import type { Snippet } from "./lists";

const PREFIX = /^[A-Za-z_][\w$#]*$/;

export interface SharedRead {
  snippets: Snippet[];
  warnings: string[];
}

/** Snippets of the files of one folder, the first of each prefix winning. */
export function parseSharedFiles(files: { name: string; text: string | null }[]): SharedRead {
  const out: Snippet[] = [];
  const warnings: string[] = [];
  const taken = new Set<string>();
  const add = (s: Snippet) => {
    const k = s.prefix.toLowerCase();
    if (taken.has(k)) return;
    taken.add(k);
    out.push(s);
  };
  for (const f of files) {
    try {
      if (f.text == null) throw new Error("unreadable");
      if (/\.json$/i.test(f.name)) {
        const v = JSON.parse(f.text);
        const list = Array.isArray(v) ? v : v && Array.isArray(v.snippets) ? v.snippets : null;
        if (!list) throw new Error("no snippets");
        for (const e of list) {
          if (!e || typeof e.prefix !== "string" || !PREFIX.test(e.prefix) || typeof e.body !== "string" || e.body.trim() === "") continue;
          add({ prefix: e.prefix, name: typeof e.name === "string" && e.name ? e.name : e.prefix, body: e.body });
        }
      } else if (/\.sql$/i.test(f.name)) {
        const base = f.name.replace(/^.*\//, "").replace(/\.sql$/i, "").replace(/[^\w$#]/g, "_");
        if (!PREFIX.test(base)) throw new Error("bad name");
        const body = f.text.replace(/\s+$/, "");
        if (body.trim() === "") throw new Error("empty");
        const comment = /^[ \t]*--(.*)$/m.exec(body);
        add({ prefix: base, name: comment ? comment[1].trim() || base : base, body });
      }
    } catch {
      warnings.push(`Shared snippet file ${f.name} was skipped`);
    }
  }
  return { snippets: out, warnings };
}

let current: Snippet[] = [];
let folder: string | null = null;

export function sharedSnippets(): Snippet[] {
  return current;
}

export interface SnippetIo {
  list(dir: string): Promise<string[]>;
  read(path: string): Promise<string>;
}

const io: SnippetIo = {
  list: async (dir) => (await listDirectory(dir, [".json", ".sql"])).map((e) => e.path).filter((p) => /\.(json|sql)$/i.test(p)),
  read: async (path) => (await call<{ content: string }>("read_source_file", { path })).content,
};

/** Reads the folder again when its preference changed. */
export async function loadSharedSnippets(get: (k: string) => unknown, files: SnippetIo = io): Promise<void> {
  const dir = get("completion.snippets.shared") === true ? String(get("files.directory.snippets") ?? "") : "";
  if (dir === folder) return;
  folder = dir;
  if (!dir) {
    current = [];
    return;
  }
  let names: string[];
  try {
    names = await files.list(dir);
  } catch {
    current = [];
    notify.warning("Shared snippets could not be read");
    return;
  }
  const read = await Promise.all(names.sort().map(async (p) => ({ name: p, text: await files.read(p).catch(() => null) }))); // handled: a snippet file that cannot be read is left out
  const r = parseSharedFiles(read);
  current = r.snippets;
  for (const w of r.warnings) notify.warning(w);
}
