// The start root: splash, then the connection stage or the application. The
// splash draws first on its own; the rest of the interface loads once that
// frame is on screen, and the stages after the splash wait for it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Connection } from "../../connection/model";
import { registerCommandOwner } from "../services/commands";
import { DialogHost } from "../services/DialogHost";
import { Notices } from "../services/Notices";
import { pref } from "../services/prefs";
import { afterFirstPaint, loadAreas } from "../services/areas";
import { Splash, SPLASH_LEAVE_MS, SPLASH_MS } from "./Splash";
import { configureAppWindow, configureConnectionWindow, showStartWindow } from "./windowStages";
import { startMark } from "../../platform/startMarks";

type LaterParts = typeof import("./laterParts");

export type StartStage = "splash" | "connection" | "app";

export function stageFromPreferences(): StartStage {
  return pref("general.startup.showConnectionManager") !== false ? "connection" : "app";
}

export function firstStage(): StartStage {
  return pref("general.startup.showSplash") !== false ? "splash" : stageFromPreferences();
}

let later: Promise<LaterParts> | null = null;

/** The areas and the later stages' code, loaded once. */
export function loadLaterParts(): Promise<LaterParts> {
  later ??= Promise.all([loadAreas(), import("./laterParts")]).then(([, parts]) => parts);
  return later;
}

export function StartRoot() {
  const [stage, setStage] = useState<StartStage>(firstStage);
  const [leaving, setLeaving] = useState(false);
  const [splashDone, setSplashDone] = useState(false);
  const [initial, setInitial] = useState<Connection | null>(null);
  const [parts, setParts] = useState<LaterParts | null>(null);
  const shown = useRef(false);

  useEffect(
    () => registerCommandOwner("file.preferences", () => void loadLaterParts().then((p) => p.openPreferences())),
    [],
  );

  // As soon as the start screen is in the page: the window shows while it paints,
  // and the rest loads once that frame is drawn (work started sooner holds it up).
  useLayoutEffect(() => {
    if (shown.current) return;
    shown.current = true;
    startMark("start-screen");
    void showStartWindow().then(() =>
      afterFirstPaint(() => {
        loadLaterParts().then(
          (p) => setParts(() => p),
          (e) => console.error("[Tazlo IDE] The interface could not be loaded", e),
        );
      }),
    );
  }, []);

  useEffect(() => {
    if (stage !== "splash") return;
    const leave = setTimeout(() => setLeaving(true), SPLASH_MS);
    const next = setTimeout(() => setSplashDone(true), SPLASH_LEAVE_MS);
    return () => {
      clearTimeout(leave);
      clearTimeout(next);
    };
  }, [stage]);

  // The splash stays until the next stage's code is there.
  useEffect(() => {
    if (stage === "splash" && splashDone && parts) setStage(stageFromPreferences());
  }, [stage, splashDone, parts]);

  useEffect(() => {
    if (stage === "connection") void configureConnectionWindow();
    else if (stage === "app") void configureAppWindow();
  }, [stage]);

  return (
    <>
      {stage === "splash" && <Splash leaving={leaving && !!parts} />}
      {stage !== "splash" && !parts && <div className="tazlo-stage-loading" data-stage="loading" aria-busy="true" />}
      {parts && stage === "connection" && (
        <parts.ConnectionStage
          onConnected={(c) => {
            setInitial(c);
            setStage("app");
          }}
        />
      )}
      {parts && stage === "app" && <parts.UiShell initialConnection={initial} />}
      {parts && (
        <>
          <parts.PreferencesDialogHost />
          <parts.HelpHost />
          <parts.WelcomeHost />
          <parts.ExportHost />
          <parts.ChartHost />
          <parts.ProfileHost />
        </>
      )}
      <DialogHost />
      {stage === "app" ? null : <Notices />}
    </>
  );
}
