// The application and web-view versions ("?" when unknown).
import { invoke } from "../platform/core";
import { getVersion } from "../platform/app";

export async function versions(): Promise<{ version: string; frameworkVersion: string }> {
  const [version, shell] = await Promise.all([
    getVersion().then(String, () => "?"),
    invoke<string>("plugin:app|shell_version").then(String, () => ""),
  ]);
  const m = /WebKitGTK ([\w.]+)/.exec(shell);
  return { version: version || "?", frameworkVersion: m ? m[1] : "?" };
}
