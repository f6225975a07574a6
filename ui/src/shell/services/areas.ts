// The areas' code (windows, panels, their commands) comes after the start
// screen has been drawn: the entry sets how it is loaded, the start stages
// ask for it once the first frame is on screen, and everything that needs an
// area waits for the one load.
type Loader = () => Promise<void>;

let loader: Loader | null = null;
let loading: Promise<void> | null = null;
let done = false;
const waiting = new Set<() => void>();

/** Set once by the entry: installs every area. */
export function setAreaLoader(load: Loader): void {
  loader = load;
}

/** Loads the areas (once); resolves when every area is installed. */
export function loadAreas(): Promise<void> {
  if (!loading) {
    performance.mark?.("start:areas-asked");
    const load = loader ?? (() => Promise.resolve());
    loading = load().then(() => {
      done = true;
      for (const w of [...waiting]) w();
      waiting.clear();
    });
  }
  return loading;
}

export function areasLoaded(): boolean {
  return done;
}

/** Calls `then` once the areas are installed (at once when they are). */
export function whenAreasLoaded(then: () => void): () => void {
  if (done) {
    then();
    return () => {};
  }
  waiting.add(then);
  return () => waiting.delete(then);
}

/**
 * Runs `work` once the frame drawn now is on screen: after the next animation
 * frame, or after `latest` ms when no frame comes (a page not shown yet).
 */
export function afterFirstPaint(work: () => void, latest = 400): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    work();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, latest);
}
