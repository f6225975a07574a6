"""The page's calls of the core, recorded for the benchmarks that split a
time into its steps."""

# Records the page's calls of the core (command, when posted, when answered)
# in window.__benchCalls from now on, to tell where a time goes.
CALLS_HOOK = """
window.__benchCalls = [];
if (!window.__benchCallsHook) {
  window.__benchCallsHook = true;
  const handler = window.webkit.messageHandlers.tazlo;
  const post = handler.postMessage.bind(handler);
  const byId = new Map();
  handler.postMessage = (text) => {
    const m = JSON.parse(text);
    const c = { cmd: m.cmd, posted: performance.now() };
    byId.set(m.id, c);
    window.__benchCalls.push(c);
    return post(text);
  };
  const resolve = window.__tazlo.resolve;
  window.__tazlo.resolve = (id, ok, value) => {
    const c = byId.get(id);
    if (c) c.answered = performance.now();
    return resolve(id, ok, value);
  };
}
"""
