// The run a window's cancel may stop: each statement a window sends carries
// a fresh id, and a cancel names the one running when it was asked for, so
// a late cancel never reaches the next statement.
const running = new Map<string, string>();
// ids stay apart from those of a page loaded before this one
let next = Date.now();

export function startExecution(windowId: string): string {
  const id = `${windowId}#${++next}`;
  running.set(windowId, id);
  return id;
}

export function endExecution(windowId: string, executionId: string): void {
  if (running.get(windowId) === executionId) running.delete(windowId);
}

export function runningExecution(windowId: string): string | undefined {
  return running.get(windowId);
}
