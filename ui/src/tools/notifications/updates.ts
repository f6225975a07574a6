// When the list takes what came: the first update after a quiet spell at
// once, those that follow at most one a frame. Waiting for a frame before
// the first one would add a frame's delay (long on a busy machine) to every
// notification that comes alone.

export type Schedule = (fn: () => void) => void;

export function updatesAtMostOncePerFrame(frame: Schedule, soon: Schedule): Schedule {
  let quiet = true;
  let queued: (() => void)[] = [];
  const tick = () => {
    if (!queued.length) {
      quiet = true;
      return;
    }
    const run = queued;
    queued = [];
    for (const fn of run) fn();
    frame(tick);
  };
  return (fn) => {
    if (!quiet) {
      queued.push(fn);
      return;
    }
    quiet = false;
    soon(fn);
    frame(tick);
  };
}
