import { startMark } from "./platform/startMarks";
import "./platform/earlyReads";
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

// the preferences are read while React sets up
boot();
createRoot(document.getElementById("root")!).render(<App loadAreas={loadAreas} />);
