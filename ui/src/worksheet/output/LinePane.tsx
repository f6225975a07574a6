// Script Output and Notices: lines with a count, Copy, Save to file… and Clear.
import type { ReactNode } from "react";
import { writeSourceFile } from "../../files/sourceFiles";
import { saveFileDialog } from "../../shell/services/desktop";
import { getPreference } from "../../shell/preferenceSource";
import { setStatus, showError } from "../../shell/services/messages";
import { copyToClipboard } from "./SelectList";

// A long output is drawn from its end: the window keeps more lines than a view can lay out quickly.
const LINES_SHOWN = 2000;

/** The saved form: line feeds become CR LF by the writer; a final line break is added when missing. */
export function savedText(lines: string[]): string {
  const text = lines.join("\n");
  return text.endsWith("\n") ? text : `${text}\n`;
}

async function saveLines(fileName: string, lines: string[]): Promise<void> {
  const folder = String(getPreference("files.directory.reports") ?? "").replace(/\/+$/, "");
  const path = await saveFileDialog({ title: "Save to file", defaultPath: folder ? `${folder}/${fileName}` : fileName, filters: [{ name: "Text", extensions: ["txt", "log", "lst"] }] });
  if (!path) return;
  try {
    await writeSourceFile(path, savedText(lines), "utf8", "crlf");
    setStatus(`Saved ${path}`);
  } catch (e) {
    showError(e);
  }
}

export function LinePane({ label, lines, fileName, empty, onClear, extra, wrap, font }: {
  label: string;
  lines: string[];
  fileName: string;
  empty: string;
  onClear(): void;
  extra?: ReactNode;
  wrap?: boolean;
  font?: string;
}) {
  return (
    <div className="tazlo-line-pane">
      <div className="tazlo-output-caption">
        <span>
          {lines.length.toLocaleString()} line{lines.length === 1 ? "" : "s"}
        </span>
        {extra}
        <button className="tazlo-link" disabled={!lines.length} onClick={() => copyToClipboard(lines.join("\n"))}>
          Copy
        </button>
        <button className="tazlo-link" disabled={!lines.length} onClick={() => void saveLines(fileName, lines)}>
          Save to file…
        </button>
        <button className="tazlo-link" disabled={!lines.length} onClick={onClear}>
          Clear
        </button>
      </div>
      {lines.length === 0 ? (
        <div className="tazlo-empty">{empty}</div>
      ) : (
        <>
          {lines.length > LINES_SHOWN ? (
            <div className="tazlo-output-caption">
              Showing the last {LINES_SHOWN.toLocaleString()} of {lines.length.toLocaleString()} lines
            </div>
          ) : null}
          <pre aria-label={label} style={{ whiteSpace: wrap ? "pre-wrap" : "pre", fontFamily: font }}>
            {lines.slice(-LINES_SHOWN).join("\n")}
          </pre>
        </>
      )}
    </div>
  );
}
