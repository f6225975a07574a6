import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installSqlWindows } from "./worksheet/install";
import { installDashboards } from "./dashboards/install";

installPreferencesStore();
installSqlWindows();
installDashboards();

createRoot(document.getElementById("root")!).render(<App />);
