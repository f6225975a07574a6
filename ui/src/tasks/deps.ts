// The Tasks window's services in the running application.
import { call } from "../commands/client";
import { loadConnections } from "../connection/api";
import type { Connection } from "../connection/model";
import { Channel } from "../platform/core";
import { environmentOf } from "../pgtools/deps";
import { confirm } from "../shell/services/dialogs";
import { copyText, saveFileDialog } from "../shell/services/desktop";
import { shellExtensions } from "../shell/services/extensions";
import { notify, showError } from "../shell/services/messages";
import { getWindowValue, setWindowValue } from "../shell/services/windowState";
import type { TasksDeps } from "./flows";
import { useTasks } from "./flows";

export function appTasksDeps(windowId: string): TasksDeps & { copy(text: string): Promise<boolean> } {
  return {
    call: (command, args) => call(command, args ?? {}),
    channel: (onRecord) => new Channel(onRecord),
    confirm,
    info: (text) => notify.info(text),
    error: showError,
    saveDialog: saveFileDialog,
    copy: copyText,
    guard: async (connectionId, sql, title) => {
      // the statement guard asks only on a protected connection
      if (!environmentOf(connectionId)?.protected) return true;
      const guard = shellExtensions().guard;
      if (!guard) return true;
      // The saved profile whole: an unlock is recorded for its login, which
      // the core compares with the profile the task runs with.
      const saved = (await loadConnections().catch(() => [] as Connection[])).find((c) => c.id === connectionId);
      const summary = useTasks.getState().connections.find((c) => c.id === connectionId);
      const profile =
        saved ?? ({ id: connectionId, name: summary?.name ?? "", type: summary?.type ?? "Basic", username: summary?.username ?? null } as Connection);
      return guard(profile, sql, { windowTitle: title, script: true });
    },
    selected: {
      get: () => getWindowValue<string | null>(windowId, "selected", null),
      set: (id) => setWindowValue(windowId, "selected", id),
    },
  };
}
