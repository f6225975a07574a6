// Paths as this computer's file system sees them: case matters, so two
// paths name one file when their canonical forms are equal.

/** Repeated separators joined, "." and ".." resolved, no trailing separator. */
export function canonicalPath(path: string): string {
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (!part || part === ".") continue;
    if (part === "..") {
      if (parts.length && parts[parts.length - 1] !== "..") parts.pop();
      else if (!absolute) parts.push("..");
      continue;
    }
    parts.push(part);
  }
  const joined = parts.join("/");
  return absolute ? `/${joined}` : joined || ".";
}

export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return canonicalPath(a) === canonicalPath(b);
}

/** Whether `path` is `folder` itself or lies below it. */
export function isWithin(path: string, folder: string): boolean {
  const p = canonicalPath(path);
  const f = canonicalPath(folder);
  return p === f || p.startsWith(f === "/" ? "/" : `${f}/`);
}

/** `path` moved from below `from` to below `to`, or null when it is not below `from`. */
export function retarget(path: string, from: string, to: string): string | null {
  if (!isWithin(path, from)) return null;
  const rest = canonicalPath(path).slice(canonicalPath(from).length);
  return canonicalPath(`${to}${rest}`);
}

export function baseName(path: string): string {
  const c = canonicalPath(path);
  return c.slice(c.lastIndexOf("/") + 1);
}

export function dirName(path: string): string {
  const c = canonicalPath(path);
  const at = c.lastIndexOf("/");
  return at <= 0 ? "/" : c.slice(0, at);
}

/** The SQL extensions of the preferences: without dots, lower case, no duplicates. */
export function sqlExtensions(pref: (key: string) => unknown): string[] {
  const out: string[] = [];
  for (const key of ["files.extensions.sql", "files.extensions.plsql"]) {
    const v = pref(key);
    const list = Array.isArray(v) ? v : key.endsWith(".sql") ? [".sql"] : [".fnc", ".prc", ".trg", ".psql", ".pgsql"];
    for (const e of list) {
      if (typeof e !== "string") continue;
      const x = e.trim().replace(/^\.+/, "").toLowerCase();
      if (x && !out.includes(x)) out.push(x);
    }
  }
  return out;
}

export function hasSqlExtension(path: string, extensions: readonly string[]): boolean {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot >= 0 && extensions.includes(name.slice(dot + 1).toLowerCase());
}
