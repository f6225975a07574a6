import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installSqlWindows } from "./worksheet/install";
import { installProgramUnits } from "./programUnit/install";

installPreferencesStore();
installSqlWindows();
installProgramUnits();

createRoot(document.getElementById("root")!).render(<App />);
