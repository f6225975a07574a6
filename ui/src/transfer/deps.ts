// The Export/Import Tables window's services in the running application.
import { call } from "../commands/client";
import { Channel } from "../platform/core";
import { writeTextFile } from "../platform/fs";
import { confirm } from "../shell/services/dialogs";
import { openFileDialog, saveFileDialog } from "../shell/services/desktop";
import { notify, showError } from "../shell/services/messages";
import { environmentOf } from "../pgtools/deps";
import { productionWriteGuard } from "../shell/protectionInstall";
import type { TransferDeps } from "./flows";

export function appTransferDeps(): TransferDeps {
  return {
    call: (command, args) => call(command, args),
    channel: (onRecord) => new Channel(onRecord),
    confirm,
    warn: async (message) => void (await confirm({ message, confirmText: "OK", messageType: "warning" })),
    info: (text) => notify.info(text),
    error: showError,
    now: () => new Date(),
    environment: environmentOf,
    guardWrite: productionWriteGuard,
    openDialog: openFileDialog,
    saveDialog: saveFileDialog,
    writeText: (path, text) => writeTextFile(path, text),
  };
}
