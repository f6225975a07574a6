import { startMark } from "./platform/startMarks";
import "./platform/earlyReads";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App, boot } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installKeyMarker } from "./platform/typedKeys";

startMark("modules-evaluated");
// ahead of every other key listener: the shell's marker key is no key of the user's
installKeyMarker();
installPreferencesStore();
// The start screen draws with the code above; the areas follow once it is on screen.
async function loadAreas(): Promise<void> {
  const { installAreas } = await import("./areas");
  installAreas();
  startMark("areas-installed");
}

// The first frame needs the preferences: the root draws the start screen in
// one pass as soon as they are there.
const root = createRoot(document.getElementById("root")!);
void boot().ready.finally(() => flushSync(() => root.render(<App loadAreas={loadAreas} />)));
