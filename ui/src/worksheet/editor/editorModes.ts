// The editor follows the window's read-only file mode (the font size and the
// other editor preferences follow through followEditorPreferences).
import { useEffect, type RefObject } from "react";
import type { monaco } from "../../editor/monaco";
import { useSqlField } from "../store";

export function useEditorModes(id: string, editor: RefObject<monaco.editor.IStandaloneCodeEditor | null>): void {
  const readOnlyFile = useSqlField(id, "readOnlyFile") ?? false;
  useEffect(() => {
    editor.current?.updateOptions({ readOnly: readOnlyFile });
  }, [readOnlyFile, editor]);
}
