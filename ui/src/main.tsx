import React from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { installPreferencesStore } from "./preferences/access";

installPreferencesStore();

createRoot(document.getElementById("root")!).render(<App />);
