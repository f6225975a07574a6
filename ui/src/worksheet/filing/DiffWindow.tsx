// The comparison window: two texts side by side (or inline), read-only.
import { useEffect, useRef } from "react";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { getPreference, subscribePreferences } from "../../shell/preferenceSource";
import { monaco } from "../../editor/monaco";
import { editorOptions, followEditorPreferences } from "../editor/options";
import { LANGUAGE_ID, registerSqlLanguage } from "../../editor/language";

interface Side {
  title: string;
  text: string;
}

export function DiffWindow({ window: w }: WindowViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const left = (w.start?.left ?? { title: "", text: "" }) as Side;
  const right = (w.start?.right ?? { title: "", text: "" }) as Side;
  useEffect(() => {
    registerSqlLanguage();
    const inline = getPreference("diff.layout") === "inline";
    const editor = monaco.editor.createDiffEditor(host.current!, {
      readOnly: true,
      originalEditable: false,
      automaticLayout: true,
      renderSideBySide: !inline,
      ignoreTrimWhitespace: getPreference("diff.ignoreWhitespace") === true,
      ...editorOptions((k) => getPreference(k)),
    });
    const offPrefs = followEditorPreferences(editor, (k) => getPreference(k), subscribePreferences);
    const original = monaco.editor.createModel(left.text, LANGUAGE_ID);
    const modified = monaco.editor.createModel(right.text, LANGUAGE_ID);
    editor.setModel({ original, modified });
    return () => {
      offPrefs();
      editor.dispose();
      original.dispose();
      modified.dispose();
    };
    // a comparison shows the texts it was opened with
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [w.id]);
  return (
    <div className="tazlo-diff-window" data-window-id={w.id}>
      <div className="tazlo-diff-titles">
        <span className="tazlo-diff-left">{left.title}</span>
        <span className="tazlo-diff-right">{right.title}</span>
      </div>
      <div className="tazlo-diff-editor" ref={host} />
    </div>
  );
}
