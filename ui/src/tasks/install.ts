// The Tasks window joins the shell: its window kind, help topic and command.
import { addWindowHelpTopic } from "../pgtools/install";
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner } from "../shell/services/commands";
import { onWindowClosed, openToolWindow } from "../shell/services/windowManager";
import { resetTasksWindow } from "./flows";
import { TASKS_HELP, TasksWindow } from "./TasksWindow";

let installed = false;

export function installTasks(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("tasks", TasksWindow);
  addWindowHelpTopic("tasks", TASKS_HELP);
  registerCommandOwner("tools.tasks", () => {
    openToolWindow("tasks", "tasks", "Tasks");
  });
  onWindowClosed((id) => {
    if (id === "tasks") resetTasksWindow();
  });
}
