// The start root: splash, then the connection stage or the application.
import { ExportHost } from "../../exports/JobViews";
import { ChartHost } from "../../charts/ChartHost";
import { ProfileHost } from "../../profile/ProfileWindow";
import { useEffect, useRef, useState } from "react";
import type { Connection } from "../../connection/model";
import { PreferencesDialogHost, openPreferences } from "../../preferences/dialog/PreferencesDialog";
import { HelpHost } from "../../help/HelpHost";
import { WelcomeHost } from "../../welcome/WelcomeHost";
import { registerCommandOwner } from "../services/commands";
import { DialogHost } from "../services/DialogHost";
import { Notices } from "../services/Notices";
import { pref } from "../services/prefs";
import { ConnectionStage } from "./ConnectionStage";
import { Splash, SPLASH_LEAVE_MS, SPLASH_MS } from "./Splash";
import { UiShell } from "./UiShell";
import { configureAppWindow, configureConnectionWindow, showStartWindow } from "./windowStages";

export type StartStage = "splash" | "connection" | "app";

export function stageFromPreferences(): StartStage {
  return pref("general.startup.showConnectionManager") !== false ? "connection" : "app";
}

export function firstStage(): StartStage {
  return pref("general.startup.showSplash") !== false ? "splash" : stageFromPreferences();
}

export function StartRoot() {
  const [stage, setStage] = useState<StartStage>(firstStage);
  const [leaving, setLeaving] = useState(false);
  const [initial, setInitial] = useState<Connection | null>(null);
  const shown = useRef(false);

  useEffect(() => registerCommandOwner("file.preferences", openPreferences), []);

  useEffect(() => {
    if (shown.current) return;
    shown.current = true;
    void showStartWindow();
  }, []);

  useEffect(() => {
    if (stage !== "splash") return;
    const leave = setTimeout(() => setLeaving(true), SPLASH_MS);
    const next = setTimeout(() => setStage(stageFromPreferences()), SPLASH_LEAVE_MS);
    return () => {
      clearTimeout(leave);
      clearTimeout(next);
    };
  }, [stage]);

  useEffect(() => {
    if (stage === "connection") void configureConnectionWindow();
    else if (stage === "app") void configureAppWindow();
  }, [stage]);

  return (
    <>
      {stage === "splash" && <Splash leaving={leaving} />}
      {stage === "connection" && (
        <ConnectionStage
          onConnected={(c) => {
            setInitial(c);
            setStage("app");
          }}
        />
      )}
      {stage === "app" && <UiShell initialConnection={initial} />}
      <PreferencesDialogHost />
      <HelpHost />
      <WelcomeHost />
      <ExportHost />
      <ChartHost />
      <ProfileHost />
      <DialogHost />
      {stage === "app" ? null : <Notices />}
    </>
  );
}
