import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installSqlWindows } from "./worksheet/install";
import { installTableData } from "./tabledata/install";

installPreferencesStore();
installSqlWindows();
installTableData();

createRoot(document.getElementById("root")!).render(<App />);
