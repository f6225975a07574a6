// Deadlines of the interface tests that talk to real servers: every one is
// multiplied by the slowdown factor scripts/test sets for the whole run
// (TAZLO_TEST_SLOWDOWN, from the load average; 1 when unset).
const factor = Number(process.env.TAZLO_TEST_SLOWDOWN);
export const slowdown = Number.isFinite(factor) && factor > 1 ? factor : 1;

/** A deadline in milliseconds, scaled for the machine. */
export const slow = (ms: number): number => Math.round(ms * slowdown);

/** Polls `check` until it answers true, for `ms` (scaled); a wait that runs
 * out throws with what it saw last. */
export async function until<T>(check: () => T, ms: number, what: string): Promise<NonNullable<T>> {
  const end = Date.now() + slow(ms);
  let last: unknown;
  for (;;) {
    try {
      last = check();
      if (last) return last as NonNullable<T>;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
