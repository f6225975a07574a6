import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";
import { installSqlWindows } from "./worksheet/install";
import { installNotifications } from "./tools/notifications/install";

installPreferencesStore();
installSqlWindows();
installNotifications();

createRoot(document.getElementById("root")!).render(<App />);
