// Rules of the file trees: names, completed extensions, windows that follow
// a renamed file, the delete question and the sample templates.
import { baseName, canonicalPath, isWithin, retarget } from "./paths";

const FORBIDDEN = ["<", ">", ":", '"', "/", "\\", "|", "?", "*"];

/** The message for a name that cannot be used, or null. Names stay portable to other systems. */
export function nameProblem(raw: string): string | null {
  const name = raw.trim();
  if (!name) return "Enter a name.";
  if (/[\u0000-\u001f]/.test(name) || FORBIDDEN.some((c) => name.includes(c))) return `A name cannot contain ${FORBIDDEN.join(" ")}`;
  if (/[. ]$/.test(name)) return "A name cannot end with a dot or a space.";
  if (/^(con|prn|aux|nul|com\d|lpt\d)(\..*)?$/i.test(name)) return `${name} is reserved by Windows.`;
  return null;
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot) : "";
}

/** A renamed file's name: a forced extension is appended unless present, else the old extension is kept. */
export function completedName(typed: string, oldName: string, isDir: boolean, forced?: string): string {
  const name = typed.trim();
  if (isDir) return name;
  if (forced) {
    if (extensionOf(name) && name.toLowerCase().endsWith(forced.toLowerCase())) return name;
    return `${name.replace(/\.$/, "")}${forced}`;
  }
  return extensionOf(name) ? name : `${name}${extensionOf(oldName)}`;
}

export interface Retargeted {
  id: string;
  path: string;
  title: string;
}

/** Windows whose file is `from` or lies inside it, with their new path and title. */
export function retargetWindows(windows: { id: string; filePath?: string | null }[], from: string, to: string): Retargeted[] {
  const out: Retargeted[] = [];
  for (const w of windows) {
    if (!w.filePath) continue;
    const path = retarget(w.filePath, from, to);
    if (path) out.push({ id: w.id, path, title: baseName(path) });
  }
  return out;
}

export function windowsInside(windows: { id: string; filePath?: string | null }[], path: string): string[] {
  return windows.filter((w) => w.filePath && isWithin(w.filePath, path)).map((w) => w.id);
}

export function deleteQuestion(name: string, isDir: boolean, windows: number): string {
  let text = `Delete ${isDir ? `the folder "${name}" and everything in it` : `"${name}"`}? This cannot be undone.`;
  if (windows > 0) {
    const who = windows === 1 ? "A SQL Window shows" : `${windows} SQL Windows show`;
    text += `\n\n${who} ${isDir ? "files of this folder" : "this file"}; ${windows === 1 ? "it keeps" : "they keep"} the text.`;
  }
  return text;
}

export function childPath(folder: string, name: string): string {
  return canonicalPath(`${folder}/${name}`);
}

/** A template's name as shown: without a final ".sql". */
export function templateName(fileName: string): string {
  return fileName.replace(/\.sql$/i, "");
}

export function templateFileName(name: string): string {
  const n = name.trim();
  return /\.sql$/i.test(n) ? n : `${n}.sql`;
}

export const SAMPLE_TEMPLATES: readonly { name: string; lines: string[] }[] = [
  { name: "Select statement", lines: ["SELECT *", "FROM table_name", "WHERE 1 = 1;"] },
  { name: "Insert statement", lines: ["INSERT INTO table_name (column1, column2)", "VALUES (value1, value2);"] },
  {
    name: "Create table",
    lines: [
      "CREATE TABLE table_name (",
      "    id          bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,",
      "    name        text NOT NULL,",
      "    created_at  timestamptz DEFAULT now() NOT NULL",
      ");",
    ],
  },
  {
    name: "DO block",
    lines: ["DO $$", "DECLARE", "    l_count integer;", "BEGIN", "    NULL;", "EXCEPTION", "    WHEN OTHERS THEN", "        RAISE;", "END", "$$;"],
  },
];

/** Writes the samples that the folder does not hold yet; answers how many were written. */
export async function addSampleTemplates(
  root: string,
  exists: (path: string) => Promise<boolean>,
  write: (path: string, content: string, encoding: string, lineEnding: string) => Promise<unknown>,
): Promise<number> {
  let n = 0;
  for (const s of SAMPLE_TEMPLATES) {
    const path = childPath(root, `${s.name}.sql`);
    if (await exists(path)) continue;
    await write(path, s.lines.map((l) => `${l}\n`).join(""), "utf8", "crlf");
    n += 1;
  }
  return n;
}

/** The title of a window made into a template name. */
export function proposedTemplateName(title: string): string {
  return title.replace(/\.[^.]*$/, "").replace(/[<>:"/\\|?*]/g, "_").trim();
}
