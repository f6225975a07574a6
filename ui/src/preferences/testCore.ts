// An in-memory stand-in of the core's preference commands for the store's tests.
import type { CallFn } from "./store";

export interface CoreCall {
  command: string;
  args: Record<string, unknown>;
}

export function fakeCore(initial: { content?: string | null; loadFails?: boolean; backupFails?: boolean } = {}) {
  const state = {
    content: initial.content ?? null,
    calls: [] as CoreCall[],
    saves: [] as string[],
    failNextSave: false,
    failPush: false,
    /** When set, each save waits for release() before it is written. */
    gate: undefined as undefined | { wait: Promise<void>; release: () => void },
  };
  const call: CallFn = async <T,>(command: string, args: Record<string, unknown> = {}) => {
    state.calls.push({ command, args });
    switch (command) {
      case "load_preferences":
        if (initial.loadFails) throw "Could not read /x/preferences.json: Permission denied";
        return { path: "/home/u/.local/share/app/tazlo/config/preferences.json", content: state.content } as T;
      case "backup_preferences":
        if (initial.backupFails) throw "No space left on device";
        return "/home/u/.local/share/app/tazlo/config/preferences.corrupt-20260101-120000.json" as T;
      case "save_preferences": {
        if (state.gate) await state.gate.wait;
        if (state.failNextSave) {
          state.failNextSave = false;
          throw "Could not write preferences.json.tmp: No space left on device";
        }
        state.saves.push(args.content as string);
        state.content = args.content as string;
        return null as T;
      }
      case "set_session_preferences":
        if (state.failPush) throw "timezone is not a session setting Tazlo IDE sets.";
        return null as T;
      case "create_folder":
        return null as T;
    }
    throw `Command ${command} not found`;
  };
  const gate = () => {
    let release!: () => void;
    const wait = new Promise<void>((r) => (release = r));
    state.gate = { wait, release };
    return release;
  };
  const commands = (name: string) => state.calls.filter((c) => c.command === name);
  return { call, state, gate, commands };
}

export function quietLog() {
  const lines: string[] = [];
  return {
    lines,
    warn: (m: string) => void lines.push(m),
    error: (m: string) => void lines.push(m),
  };
}

export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
