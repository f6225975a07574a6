// Engine status reads for the preferences page, with what each model row says.
import { useEffect, useState } from "react";
import { call } from "../commands/client";
import type { PreferenceGetter } from "../preferences/types";
import { isActive, progressText, useDownload } from "./download";
import { modelOf, sizeText, suitable, type EngineStatus, type Role } from "./models";
import { useModelTest } from "./postDownload";

/** `ai_status` of a role for a path; reread when the path changes, a download of it ends or its test moves on. */
export function useEngineStatus(role: Role, path: string, extra: unknown = null): [EngineStatus | null, () => void] {
  const [status, setStatus] = useState<EngineStatus | null>(null);
  const [tick, setTick] = useState(0);
  const done = useDownload((s) => (s.current?.tool === role && !isActive(s.current) ? s.current.state : ""));
  const phase = useModelTest((s) => (s.test?.tool === role ? s.test.phase : ""));
  useEffect(() => {
    let live = true;
    call<EngineStatus>("ai_status", { modelPath: path, role }).then(
      (s) => live && setStatus(s),
      () => {}, // a failed read keeps what was shown
    );
    return () => void (live = false);
  }, [role, path, done, phase, tick, extra]);
  return [status, () => setTick((t) => t + 1)];
}

export function installed(role: Role, status: EngineStatus | null, configured: string): boolean {
  return !!status && suitable(role, status.state, status.modelPath ?? "", configured);
}

export type ModelLine =
  | { kind: "test"; text: string; failed: boolean }
  | { kind: "installed"; text: string }
  | { kind: "unknown" }
  | { kind: "downloading"; text: string }
  | { kind: "missing"; text: string; button: string };

export function modelLine(
  role: Role, status: EngineStatus | null, get: PreferenceGetter,
  test: { tool: Role; phase: string; message: string } | null,
  download: { tool: Role; state: string; received: number; total: number; startedAt: number; startedWith: number } | null, now: number,
): ModelLine {
  const entry = modelOf(role);
  const configured = String(get(entry.pref) ?? "");
  if (test && test.tool === role && test.phase !== "ready") return { kind: "test", text: test.message, failed: test.phase === "failed" };
  if (status && installed(role, status, configured))
    return { kind: "installed", text: test && test.tool === role && test.phase === "ready" ? test.message : `${entry.model} is installed.` };
  if (!status) return { kind: "unknown" };
  if (download && download.tool === role && (download.state === "downloading" || download.state === "verifying"))
    return { kind: "downloading", text: `Downloading ${entry.model}: ${progressText(download, now)}` };
  const used = status.modelPath ? status.modelPath.slice(Math.max(status.modelPath.lastIndexOf("/"), status.modelPath.lastIndexOf("\\")) + 1) : "";
  const otherFile = status.state !== "noModel" && status.state !== "notInstalled" && used;
  return {
    kind: "missing",
    text: otherFile ? `Its model is not installed: Tazlo IDE uses ${used} meanwhile (slower). ` : "Not installed. ",
    button: `Download ${entry.model} (${sizeText(entry.size)})`,
  };
}
