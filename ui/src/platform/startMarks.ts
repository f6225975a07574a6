// Steps of the start on the page's performance timeline, read by the start-up
// benchmark. Evaluated first of all modules, so its own mark is the moment
// the main script began to run.
export function startMark(name: string): void {
  performance.mark?.(`start:${name}`);
}

startMark("script-running");
