// The main window's frame around the work: title bar (fluent), menu bar,
// ribbon, the two docked sides, the window area with its tabs and the status
// bar. Command ids go to the shell's router.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { CommandPalette } from "../../commands/CommandPalette";
import { installReloadKeyBlock, installWindowKeyListener } from "../../commands/keyListener";
import { isCommandAvailable } from "../../commands/registry";
import type { Connection } from "../../connection/model";
import { DockSide, DragLabel } from "../docking/DockSide";
import { initDock, revealPanel, setExcludedPanels } from "../docking/dockStore";
import type { PanelId } from "../docking/panelLayout";
import { getPreference } from "../preferenceSource";
import { Notices } from "../services/Notices";
import { useShallow } from "zustand/react/shallow";
import { useWorkspace, windowConnection } from "../services/windowManager";
import { setHomeOpen, useChrome } from "./chrome";
import { ContextMenuHost } from "./ContextMenuHost";
import { HomeMenu } from "./HomeMenu";
import { registerCommandOwner } from "../services/commands";
import { MAIN_WINDOW_COMMANDS, openCommandPalette, runMainWindowCommand } from "./commands";
import { panelBody } from "./Panels";
import { MenuBar, Ribbon } from "./Ribbon";
import { disabledEntries } from "./ribbonState";
import { StatusBar, TitleBar, ZoomControl } from "./StatusBar";
import { usePreferenceVersion } from "./usePreferences";
import { WindowArea, WindowTabs } from "./WindowArea";
import "./main.css";

export interface MainWindowProps {
  /** The application's active connection, or null. */
  connection: Connection | null;
  /** Routes a command id (menus, ribbon, keys, palette, buttons). */
  runCommand: (id: string) => void;
  /** The active connection is protected and unlocked for this run. */
  unlocked?: boolean;
  /** Whether the AI Assistant feature is on; defaults to the command availability. */
  aiEnabled?: boolean;
  /** True while a debug session runs (debugger keys then win). */
  debugging?: () => boolean;
  /** The Home page (fluent look) and start page (classic look) shown with no window open. */
  homePage?: ReactNode;
  startPage?: ReactNode;
  /** The Home button of the fluent title bar. */
  onHome?: () => void;
  /** Install the window and reload key listeners here (the shell normally does it at boot). */
  installKeys?: boolean;
}

export function MainWindow({ connection, runCommand, unlocked, aiEnabled, debugging, homePage, startPage, onHome, installKeys = false }: MainWindowProps) {
  usePreferenceVersion();
  const fluent = getPreference("appearance.ui.look") !== "classic";
  const ai = aiEnabled ?? isCommandAvailable("view.assistant");
  // Only what the frame shows of the windows: a run that starts or ends in a
  // window changes its record, and redrawing the whole frame for it would
  // hold up the run's call and its first painted rows.
  const count = useWorkspace((s) => s.windows.length);
  const activeId = useWorkspace((s) => s.activeId);
  const active = useWorkspace(
    useShallow((s) => {
      const w = s.windows.find((x) => x.id === s.activeId);
      return w ? { title: w.title, modified: !!w.modified, transactionOpen: !!w.transactionOpen, disabled: [...disabledEntries(w)].join("\n") } : null;
    }),
  );
  const disabledKey = active?.disabled ?? [...disabledEntries(null)].join("\n");
  const disabled = useMemo(() => new Set(disabledKey.split("\n").filter(Boolean)), [disabledKey]);
  // the title and status bars name the connection the active window works on
  const shown =
    useWorkspace((s) => {
      const w = s.windows.find((x) => x.id === s.activeId);
      return w?.connectionId && !w.followsActive ? windowConnection(w, s) : null;
    }) ?? connection;

  useEffect(() => {
    const off = initDock(ai ? new Set() : new Set<PanelId>(["assistant"]));
    return off;
    // the layout is read once; later AI changes adjust the excluded set below
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => setExcludedPanels(ai ? new Set() : new Set<PanelId>(["assistant"])), [ai]);

  // The commands of the frame: panels, layouts, tiles, full screen, closing, the palette.
  useEffect(() => {
    const ids = [...MAIN_WINDOW_COMMANDS].filter((id) => id !== "view.lookClassic" && id !== "view.lookFluent");
    const offFrame = registerCommandOwner(ids, (id) => runMainWindowCommand(id));
    const offPalette = registerCommandOwner("app.commandPalette", () => openCommandPalette());
    return () => {
      offFrame();
      offPalette();
    };
  }, []);

  useEffect(() => {
    if (!installKeys) return;
    const offReload = installReloadKeyBlock(window);
    const offKeys = installWindowKeyListener({ run: runCommand, debugging });
    return () => {
      offReload();
      offKeys();
    };
  }, [installKeys, runCommand, debugging]);

  // Reveal the Open Windows panel whenever a window opens, when asked to.
  useEffect(() => {
    if (count > 0 && getPreference("workspace.panels.right.showOnOpen") === true) revealPanel("windows");
  }, [count]);

  // The Home page closes when a window becomes active.
  useEffect(() => {
    if (activeId) setHomeOpen(false);
  }, [activeId]);

  const homeOpen = useChrome((s) => s.homeOpen);
  // without a Home page the Home button opens a small menu of what it offers
  const [homeMenu, setHomeMenu] = useState(false);
  const closeHomeMenu = useCallback((refocus: boolean) => {
    setHomeMenu(false);
    if (refocus) document.querySelector<HTMLElement>(".tazlo-titlebar-home")?.focus();
  }, []);
  const home = onHome ?? (homePage ? () => setHomeOpen(true) : () => setHomeMenu((open) => !open));
  const tabs = getPreference<string>("appearance.tabs.position");
  const showWelcome = getPreference("general.startup.showWelcome") === true;
  const empty = showWelcome && (fluent ? homePage : startPage) ? (
    fluent ? homePage : startPage
  ) : (
    <div className="tazlo-window-area-hint">No window is open. Create a SQL Window (Ctrl+N) or open a file (Ctrl+O).</div>
  );

  const work = (
    <div className="tazlo-work">
      {tabs === "top" || tabs == null ? <WindowTabs run={runCommand} /> : null}
      {homeOpen && fluent && homePage ? <div className="tazlo-window-area">{homePage}</div> : <WindowArea connection={connection} empty={empty} />}
      {tabs === "bottom" ? <WindowTabs run={runCommand} /> : null}
    </div>
  );

  return (
    <div className={`tazlo-main ${fluent ? "tazlo-look-fluent" : "tazlo-look-classic"}`} data-testid="main-window">
      {fluent ? (
        <TitleBar connection={shown} unlocked={unlocked} title={active?.title ?? null} modified={!!active?.modified} run={runCommand} onHome={home} />
      ) : null}
      <MenuBar run={runCommand} disabled={disabled} fluent={fluent} />
      <Ribbon run={runCommand} disabled={disabled} fluent={fluent} />
      <div className="tazlo-body">
        <DockSide side="left" bodies={panelBody} />
        {work}
        <DockSide side="right" bodies={panelBody} />
      </div>
      <Notices docked />
      <footer className="tazlo-footer">
        <StatusBar connection={shown} unlocked={unlocked} transactionOpen={!!active?.transactionOpen} />
        {fluent ? <ZoomControl /> : null}
      </footer>
      {homeMenu && fluent ? (
        <HomeMenu anchor={document.querySelector<HTMLElement>(".tazlo-titlebar-home")} run={runCommand} onClose={closeHomeMenu} />
      ) : null}
      <DragLabel />
      <ContextMenuHost />
      <CommandPalette run={runCommand} />
    </div>
  );
}
