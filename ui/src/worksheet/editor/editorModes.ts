// The editor follows the window's read-only file mode and the zoomed font size.
import { useEffect, type RefObject } from "react";
import type { monaco } from "./monaco";
import { getPreference } from "../../shell/preferenceSource";
import { usePreferenceVersion } from "../../shell/main/usePreferences";
import { useSqlField } from "../store";
import { editorFontSize } from "../editorCommands";

export function useEditorModes(id: string, editor: RefObject<monaco.editor.IStandaloneCodeEditor | null>): void {
  const readOnlyFile = useSqlField(id, "readOnlyFile") ?? false;
  const version = usePreferenceVersion();
  useEffect(() => {
    editor.current?.updateOptions({ readOnly: readOnlyFile });
  }, [readOnlyFile, editor]);
  useEffect(() => {
    const size = editorFontSize(getPreference);
    const e = editor.current;
    if (e && e.getRawOptions().fontSize !== size) e.updateOptions({ fontSize: size });
  }, [version, editor]);
}
