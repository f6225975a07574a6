// The Backup/Restore window's services in the running application.
import { call } from "../commands/client";
import { Channel } from "../platform/core";
import { writeTextFile } from "../platform/fs";
import { classificationOf } from "../shell/main/classification";
import { productionWriteGuard } from "../shell/protectionInstall";
import { confirm } from "../shell/services/dialogs";
import { openFileDialog, saveFileDialog } from "../shell/services/desktop";
import { shellExtensions } from "../shell/services/extensions";
import { notify, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import type { PgDeps } from "./flows";

export function environmentOf(connectionId: string): { label: string; protected: boolean } | null {
  return shellExtensions().classification?.(connectionId) ?? classificationOf((k, c) => prefs().get(k, c), connectionId);
}

export function appPgDeps(): PgDeps {
  return {
    call: (command, args) => call(command, args),
    channel: (onRecord) => new Channel(onRecord),
    confirm,
    info: (text) => notify.info(text),
    error: showError,
    now: () => new Date(),
    pref: (key, connectionId) => prefs().get(key, connectionId),
    environment: environmentOf,
    guardWrite: productionWriteGuard,
    openDialog: openFileDialog,
    saveDialog: saveFileDialog,
    writeText: (path, text) => writeTextFile(path, text),
  };
}
