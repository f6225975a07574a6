// Test support: the real core in line mode, one process, so the worksheet
// sessions of the apply runner live across calls.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { tool } from "../../catalogue/testCluster";

export function lineCore() {
  const home = mkdtempSync(join(tmpdir(), "tazlo-sc-lines-"));
  const child: ChildProcessWithoutNullStreams = spawn(tool!, ["--lines"], { env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") } });
  const waiting: ((line: string) => void)[] = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith('{"event"')) return;
    waiting.shift()?.(line);
  });
  return {
    call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T> {
      return new Promise<T>((done, fail) => {
        waiting.push((line) => {
          const a = JSON.parse(line) as { ok: boolean; answer?: T; error?: string };
          if (a.ok) done(a.answer as T);
          else fail(new Error(a.error));
        });
        child.stdin.write(JSON.stringify({ command, args }) + "\n");
      });
    },
    stop: () => child.stdin.end(),
  };
}
