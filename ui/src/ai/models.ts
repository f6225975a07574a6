// The recommended model of each AI role, with where it comes from and how
// its file is checked. Hub address, digests and sizes are settings of the
// build: a digest never comes from the hub, a preference or a file.
import { call } from "../commands/client";

export type Role = "suggestions" | "optimizer";
export const ROLES: readonly Role[] = ["suggestions", "optimizer"];

export interface ModelDownload {
  file: string;
  urls: string[];
  sha256: string;
  size: number;
}

export interface ModelEntry {
  role: Role;
  label: string;
  model: string;
  file: string;
  size: number;
  /** The model path preference of the role. */
  pref: string;
  download: ModelDownload;
}

export interface AiBuildSettings {
  aiHub?: string;
  aiDownloadPage?: string;
  aiModels?: Partial<Record<Role, { sha256?: string; size?: number }>>;
}

const BASE: Record<Role, { label: string; model: string; file: string; size: number; path: string; pref: string }> = {
  suggestions: {
    label: "AI suggestions",
    model: "Qwen2.5-Coder 1.5B",
    file: "qwen2.5-coder-1.5b-q8_0.gguf",
    size: 1646573056,
    path: "/ggml-org/Qwen2.5-Coder-1.5B-Q8_0-GGUF/resolve/main/qwen2.5-coder-1.5b-q8_0.gguf",
    pref: "ai.model.path",
  },
  optimizer: {
    label: "AI query optimizer",
    model: "Qwen2.5-Coder 7B Instruct",
    file: "qwen2.5-coder-7b-instruct-q4_k_m.gguf",
    size: 4683073536,
    path: "/Qwen/Qwen2.5-Coder-7B-Instruct-GGUF/resolve/main/qwen2.5-coder-7b-instruct-q4_k_m.gguf",
    pref: "ai.optimizer.modelPath",
  },
};

export const DEFAULT_HUB = "https://huggingface.co";
export const DEFAULT_DOWNLOAD_PAGE = "https://www.halvane.com/tazlo/ai";

export function modelTable(settings: AiBuildSettings = {}): Record<Role, ModelEntry> {
  const hub = (settings.aiHub || DEFAULT_HUB).replace(/\/+$/, "");
  const out = {} as Record<Role, ModelEntry>;
  for (const role of ROLES) {
    const b = BASE[role];
    const given = settings.aiModels?.[role];
    const size = typeof given?.size === "number" && given.size > 0 ? given.size : b.size;
    out[role] = {
      role, label: b.label, model: b.model, file: b.file, size, pref: b.pref,
      download: { file: b.file, urls: [hub + b.path], sha256: typeof given?.sha256 === "string" ? given.sha256 : "", size },
    };
  }
  return out;
}

let table = modelTable();
let downloadPage = DEFAULT_DOWNLOAD_PAGE;

/** Reads the build's settings once at start; until then the defaults hold. */
export async function loadModelTable(): Promise<void> {
  try {
    const s = await call<AiBuildSettings>("build_settings");
    table = modelTable(s);
    if (s.aiDownloadPage) downloadPage = s.aiDownloadPage;
  } catch {
    // the defaults stay: no digest, so nothing can be downloaded
  }
}

export function models(): Record<Role, ModelEntry> {
  return table;
}

export function modelOf(role: Role): ModelEntry {
  return table[role];
}

export function downloadPageUrl(role?: Role): string {
  return role ? `${downloadPage}#${role}` : downloadPage;
}

/** A digest the download can be checked against: 64 lower-case hexadecimal digits. */
export function digestUsable(sha256: string): boolean {
  return /^[0-9a-f]{64}$/.test(sha256);
}

export function sizeText(size: number): string {
  return `${(size / 1e9).toFixed(1)} GB`;
}

/** The model folder as shown to the user. */
export function modelFolderText(userAgent: string = typeof navigator === "undefined" ? "Linux" : navigator.userAgent): string {
  return /Linux/.test(userAgent) && !/Windows NT/.test(userAgent) ? "~/.local/share/tazlo/models" : "%LOCALAPPDATA%\\tazlo\\models";
}

export type EngineState = "notInstalled" | "noModel" | "stopped" | "starting" | "ready" | "failed";

export interface EngineStatus {
  state: EngineState;
  message: string;
  enginePath: string;
  logPath: string;
  modelPath: string;
}

/** Whether the engine would use a fitting model for the role. */
export function suitable(role: Role, state: EngineState | undefined, resolvedPath: string, configuredPath: string): boolean {
  if (state === "noModel" || state === "notInstalled") return false;
  if (configuredPath.trim() !== "") return true;
  const name = resolvedPath.slice(Math.max(resolvedPath.lastIndexOf("/"), resolvedPath.lastIndexOf("\\")) + 1).toLowerCase();
  return role === "optimizer" ? name.includes("instruct") : !name.includes("instruct");
}

export const ENGINE_STATE_LABELS: Record<EngineState, string> = {
  notInstalled: "Not installed",
  noModel: "No model file",
  stopped: "Not running (starts with the first suggestion)",
  starting: "Loading the model…",
  ready: "Running",
  failed: "Failed",
};
