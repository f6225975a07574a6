// Build step: the third-party notices (the interface's production packages
// from package-lock.json with their licence files, the native libraries from
// their Debian copyright files) and the licence agreement, written beside
// the interface. The agreement is the file named by TAZLO_LICENSE_FILE.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";

const NATIVE_PACKAGES = [
  "libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libpq5", "libssl3", "libssh-4", "libsecret-1-0",
  "libcurl4", "libbrotli1", "zlib1g", "libuuid1", "libfmt9", "nlohmann-json3-dev", "libasio-dev",
];

const RULE = "-".repeat(78);

function licenceText(dir: string): string {
  if (!existsSync(dir)) return "";
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying|notice)(\.|$)/i.test(f));
  return file ? readFileSync(join(dir, file), "utf8").trim() : "";
}

export function noticesText(uiRoot: string): string {
  const lock = JSON.parse(readFileSync(join(uiRoot, "package-lock.json"), "utf8"));
  const parts: string[] = ["Third-party notices of Tazlo IDE for PostgreSQL", ""];
  parts.push("The interface includes these packages:", "");
  const entries = Object.entries<{ dev?: boolean; devOptional?: boolean; version?: string; license?: string }>(lock.packages ?? {})
    .filter(([path, p]) => path.startsWith("node_modules/") && !p.dev && !p.devOptional)
    .sort(([a], [b]) => a.localeCompare(b));
  for (const [path, p] of entries) {
    const name = path.slice(path.lastIndexOf("node_modules/") + 13);
    parts.push(RULE, `${name} ${p.version ?? ""} (${p.license ?? "see below"})`, "", licenceText(join(uiRoot, path)) || `Licence: ${p.license ?? "unknown"}`, "");
  }
  parts.push(RULE, "", "The program links these libraries:", "");
  for (const pkg of NATIVE_PACKAGES) {
    const file = `/usr/share/doc/${pkg}/copyright`;
    if (!existsSync(file)) continue;
    parts.push(RULE, pkg, "", readFileSync(file, "utf8").trim(), "");
  }
  return parts.join("\n") + "\n";
}

export function agreementText(uiRoot: string): string {
  const file = process.env.TAZLO_LICENSE_FILE || resolve(uiRoot, "../app/license-agreement.txt");
  return readFileSync(file, "utf8");
}

/** The vite plugin that emits both files. */
export function buildDocuments(uiRoot: string) {
  return {
    name: "tazlo-build-documents",
    apply: "build" as const,
    generateBundle(this: { emitFile(file: { type: "asset"; fileName: string; source: string }): string }) {
      this.emitFile({ type: "asset", fileName: "third-party-notices.txt", source: noticesText(uiRoot) });
      this.emitFile({ type: "asset", fileName: "license-agreement.txt", source: agreementText(uiRoot) });
    },
  };
}
