// Tools › Notifications joins the shell: its window kind and its command.
import { registerWindowKind } from "../../shell/main/WindowArea";
import { registerCommandOwner } from "../../shell/services/commands";
import { openToolWindow } from "../../shell/services/windowManager";
import { NotificationsWindow } from "./NotificationsWindow";

let installed = false;

export function installNotifications(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("notifications", NotificationsWindow);
  registerCommandOwner("tools.notifications", () => openToolWindow("notifications", "notifications", "Notifications"));
}
