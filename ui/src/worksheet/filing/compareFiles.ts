// Tools › Compare Files: two files chosen one after the other, shown side
// by side in a comparison window (nothing is written).
import { registerCommandOwner } from "../../shell/services/commands";
import { openFileDialog } from "../../shell/services/desktop";
import { setStatus, showError } from "../../shell/services/messages";
import { readSourceFile } from "../../files/sourceFiles";
import { prefs } from "../../shell/services/prefs";
import { openComparison } from "./appFiles";
import { baseName } from "./paths";

export const FIRST_TITLE = "Compare Files: first file";
export const SECOND_TITLE = "Compare Files: second file";

export interface CompareDeps {
  choose(title: string, defaultPath?: string): Promise<string | null>;
  read(path: string): Promise<string>;
  open(title: string, left: { title: string; text: string }, right: { title: string; text: string }): void;
  setStatus(text: string): void;
  showError(e: unknown): void;
}

export async function compareFiles(deps: CompareDeps, folder?: string): Promise<void> {
  const first = await deps.choose(FIRST_TITLE, folder);
  if (!first) return;
  const second = await deps.choose(SECOND_TITLE, first.slice(0, first.lastIndexOf("/") + 1) || folder);
  if (!second) return;
  let left: string;
  let right: string;
  try {
    [left, right] = await Promise.all([deps.read(first), deps.read(second)]);
  } catch (e) {
    deps.showError(e);
    return;
  }
  const a = baseName(first);
  const b = baseName(second);
  deps.open(`${a} ↔ ${b}`, { title: first, text: left }, { title: second, text: right });
  deps.setStatus(left === right ? `${a} and ${b} are the same` : `Comparing ${first} with ${second}`);
}

export function installCompareFiles(): () => void {
  return registerCommandOwner("tools.compareFiles", () => {
    const folder = prefs().get("files.directory.sql");
    return compareFiles(
      {
        choose: async (title, defaultPath) => {
          const picked = await openFileDialog({ title, ...(defaultPath ? { defaultPath } : {}) });
          return Array.isArray(picked) ? picked[0] ?? null : picked;
        },
        read: async (p) => (await readSourceFile(p)).content,
        open: (title, l, r) => void openComparison(title, l, r),
        setStatus,
        showError,
      },
      typeof folder === "string" && folder ? folder : undefined,
    );
  });
}
