// Help › Welcome, and the window kind that draws the Welcome window.
import { useEffect } from "react";
import { registerCommandOwner } from "../shell/services/commands";
import { registerWindowKind, type WindowViewProps } from "../shell/main/WindowArea";
import { shellExtensions } from "../shell/services/extensions";
import { prefs } from "../shell/services/prefs";
import { activateWindow, listWindows, openToolWindow } from "../shell/services/windowManager";
import { runCommand } from "../shell/services/commands";
import { WelcomeWindow } from "./WelcomeWindow";

function WelcomeView({ window: w }: WindowViewProps) {
  return <WelcomeWindow window={w} run={runCommand} aiOff={(id) => shellExtensions().aiFeatureOff?.(id) ?? null} />;
}

registerWindowKind("welcome", WelcomeView);

export function openWelcome(): void {
  const open = listWindows().find((w) => w.kind === "welcome");
  if (open) activateWindow(open.id);
  else openToolWindow("welcome", "welcome", "Welcome");
}

let openedAtStart = false;

export function WelcomeHost() {
  useEffect(() => registerCommandOwner("help.welcome", openWelcome), []);
  // The workspace starts with the Welcome window while the preference is on.
  useEffect(() => {
    if (openedAtStart) return;
    openedAtStart = true;
    if (prefs().get("general.startup.showWelcomeWindow") !== false) openWelcome();
  }, []);
  return null;
}
