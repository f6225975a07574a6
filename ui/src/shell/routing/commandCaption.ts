// The name of a command in texts for the user.
import { commandById } from "../../commands/registry";
import { findMenuEntry } from "../main/menuTree";

/** A command's name as the user sees it: never its id, which means nothing to them. */
export function commandCaption(id: string, extension?: (id: string) => string | undefined): string {
  const caption = extension?.(id) ?? commandById(id)?.label ?? findMenuEntry(id)?.caption;
  if (caption) return caption.replace(/…$/, "");
  const last = id.split(".").pop() ?? id;
  return last.replace(/([a-z])([A-Z])/g, "$1 $2").replace(/^./, (c) => c.toUpperCase());
}
