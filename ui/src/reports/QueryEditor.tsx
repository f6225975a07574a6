// The code editor of a report query: one editor model per window and
// dataset, F5 and Ctrl+Enter run the report.
import { useEffect, useRef } from "react";
import { monaco } from "../editor/monaco";
import { LANGUAGE_ID, registerSqlLanguage } from "../editor/language";

const uriOf = (windowId: string, datasetId: string | null) =>
  monaco.Uri.from({ scheme: "tazlo", authority: "report", path: `/${encodeURIComponent(windowId)}/${encodeURIComponent(datasetId ?? "main")}.sql` });

function modelOf(windowId: string, datasetId: string | null, text: string): monaco.editor.ITextModel {
  registerSqlLanguage();
  const uri = uriOf(windowId, datasetId);
  return monaco.editor.getModel(uri) ?? monaco.editor.createModel(text, LANGUAGE_ID, uri);
}

/** Disposes the editor models of a window (or of one of its datasets). */
export function disposeQueryModels(windowId: string, datasetId?: string | null): void {
  const prefix = `/${encodeURIComponent(windowId)}/`;
  for (const m of monaco.editor.getModels()) {
    if (m.uri.scheme !== "tazlo" || m.uri.authority !== "report" || !m.uri.path.startsWith(prefix)) continue;
    if (datasetId !== undefined && m.uri.path !== uriOf(windowId, datasetId).path) continue;
    m.dispose();
  }
}

interface Props { windowId: string; datasetId: string | null; value: string; onChange: (text: string) => void; run: () => void }

export function QueryEditor({ windowId, datasetId, value, onChange, run }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const latest = useRef({ onChange, run });
  latest.current = { onChange, run };
  const syncing = useRef(false);

  useEffect(() => {
    const e = monaco.editor.create(host.current!, {
      model: modelOf(windowId, datasetId, value), theme: "tazlo-light", automaticLayout: true, minimap: { enabled: false }, fontSize: 12,
      lineNumbers: "on", scrollBeyondLastLine: false, wordWrap: "on", fixedOverflowWidgets: true, ariaLabel: "Report query",
      // Enter always starts a new line here; Tab takes a suggestion
      acceptSuggestionOnEnter: "off",
    });
    editor.current = e;
    e.addCommand(monaco.KeyCode.F5, () => latest.current.run());
    e.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.Enter, () => latest.current.run());
    const off = e.onDidChangeModelContent(() => {
      if (!syncing.current) latest.current.onChange(e.getValue());
    });
    return () => {
      off.dispose();
      e.dispose();
      editor.current = null;
    };
    // one editor per mount; models follow the dataset below
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const e = editor.current;
    if (!e) return;
    const m = modelOf(windowId, datasetId, value);
    if (e.getModel() !== m) e.setModel(m);
    // a text set from outside (a report opened into the window) replaces the model's
    if (m.getValue() !== value) {
      syncing.current = true;
      m.setValue(value);
      syncing.current = false;
    }
  }, [windowId, datasetId, value]);

  return <div className="report-sql-editor" ref={host} data-testid="report-query-editor" />;
}
