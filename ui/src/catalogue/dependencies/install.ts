// The Dependencies and References window joins the shell as a window kind.
import { registerWindowKind } from "../../shell/main/WindowArea";
import { DependenciesWindow } from "./DependenciesWindow";
import { DEPENDENCIES_KIND } from "./open";

let installed = false;

export function installDependencies(): void {
  if (installed) return;
  installed = true;
  registerWindowKind(DEPENDENCIES_KIND, DependenciesWindow);
}
