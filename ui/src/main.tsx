import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installSqlWindows } from "./worksheet/install";
import { installPgTools } from "./pgtools/install";
import { installTasks } from "./tasks/install";
import { installCatalogue } from "./catalogue/install";
import { installProgramUnits } from "./programUnit/install";
import { installAi } from "./ai/install";
import { installNotifications } from "./tools/notifications/install";
import { installTableData } from "./tabledata/install";
import { installDashboards } from "./dashboards/install";
import { installTestWindows } from "./testWindow/install";

installPreferencesStore();
installSqlWindows();
installPgTools();
installTasks();
installCatalogue();
installProgramUnits();
installAi();
installNotifications();
installTableData();
installDashboards();
installTestWindows();

createRoot(document.getElementById("root")!).render(<App />);
