// Tools › Schema Compare joins the shell: its window kind, help topic and command.
import { addWindowHelpTopic } from "../../pgtools/install";
import { registerWindowKind } from "../../shell/main/WindowArea";
import { registerCommandOwner } from "../../shell/services/commands";
import { notify, setStatus } from "../../shell/services/messages";
import { activeConnection, openToolWindow } from "../../shell/services/windowManager";
import { SCHEMA_COMPARE_HELP, SchemaCompareWindow } from "./SchemaCompareWindow";

let installed = false;

export function installSchemaCompare(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("schemaCompare", SchemaCompareWindow);
  addWindowHelpTopic("schemaCompare", SCHEMA_COMPARE_HELP);
  registerCommandOwner("session.schemaCompare", () => {
    if (!activeConnection()) {
      notify.warning("Please connect to a database first.");
      return;
    }
    openToolWindow("schemaCompare", "schema-compare", "Schema Compare");
    setStatus("Schema Compare");
  });
}
