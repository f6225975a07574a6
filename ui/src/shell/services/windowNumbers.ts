// The running number of SQL windows never names two windows alike, also
// after windows with their old names came back from the last session.

const DEFAULT_TITLE = /^SQL Window (\d+)$/;

export const sqlWindowTitle = (n: number) => `SQL Window ${n}`;

/** The first number from `n` on whose default title no open window has. */
export function freeSqlWindowNumber(n: number, titles: readonly string[]): number {
  const taken = new Set<number>();
  for (const t of titles) {
    const m = DEFAULT_TITLE.exec(t);
    if (m) taken.add(Number(m[1]));
  }
  let k = Math.max(1, n);
  while (taken.has(k)) k++;
  return k;
}

/** A default title that an open window already has is dropped, so the window gets a fresh number. */
export function titleIfFree(title: string | undefined, titles: readonly string[]): string | undefined {
  return title && DEFAULT_TITLE.test(title) && titles.includes(title) ? undefined : title;
}
