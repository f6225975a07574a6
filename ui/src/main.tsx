import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installSqlWindows } from "./worksheet/install";
import { installPgTools } from "./pgtools/install";
import { installTasks } from "./tasks/install";

installPreferencesStore();
installSqlWindows();
installPgTools();
installTasks();

createRoot(document.getElementById("root")!).render(<App />);
