// The Welcome window: six tabs that introduce the product, a tour, the
// features, a few choices of look, the main shortcuts and what is new.
import { useEffect, useRef, useState } from "react";
import { shortcutGetter, commandById } from "../commands/registry";
import { usePreferenceVersion } from "../shell/main/usePreferences";
import { setStatus } from "../shell/services/messages";
import { openHelpTopic } from "../shell/services/helpTopics";
import { WelcomeNews } from "../help/manual/WelcomeNews";
import type { HelpTopic } from "../help/manual/topics";
import { prefs } from "../shell/services/prefs";
import { removeWindow, type WindowRecord } from "../shell/services/windowManager";
import { preferencesRegistry } from "../preferences/registry";
import { FEATURE_CARDS, SHORTCUT_LIST, TOUR_STEPS, WELCOME_TABS, type FeatureCard, type WelcomeTab } from "./content";
import { versions } from "../help/versions";
import "./welcome.css";

export interface WelcomeProps {
  window: WindowRecord;
  run(id: string): void | Promise<void>;
  aiOff?(id: string): string | null;
}

function manual(topic?: HelpTopic) {
  openHelpTopic(topic);
}

function Card({ card, run, aiOff, withButton }: { card: FeatureCard; run(id: string): void; aiOff?: (id: string) => string | null; withButton: boolean }) {
  const off = card.ai && card.command && aiOff?.(card.command);
  return (
    <div className="tazlo-welcome-card" data-feature={card.id}>
      <strong>{card.title}</strong>
      <p>{card.text}</p>
      {off ? <p className="tazlo-welcome-off">Turned off: Preferences › AI Tools.</p> : null}
      <div className="tazlo-welcome-card-actions">
        {withButton && card.command && !off && <button type="button" className="tazlo-button" onClick={() => run(card.command!)}>{card.button}</button>}
        {withButton && <button type="button" className="tazlo-link" onClick={() => manual(card.topic)}>Learn more</button>}
      </div>
    </div>
  );
}

function choice(id: string, value: unknown) {
  void Promise.resolve(prefs().set({ [id]: value }, "user")).catch((e) => setStatus(`The choice could not be stored: ${e instanceof Error ? e.message : String(e)}`));
}

function EnumSelect({ id, label }: { id: string; label: string }) {
  const def = preferencesRegistry.definition(id);
  return (
    <label className="tazlo-welcome-field">
      {label}
      <select className="tazlo-input" data-field={id} value={String(prefs().get(id) ?? "")} onChange={(e) => choice(id, e.target.value)}>
        {(def?.options ?? []).map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
      </select>
    </label>
  );
}

export function WelcomeWindow({ window: w, run, aiOff }: WelcomeProps) {
  usePreferenceVersion();
  const [tab, setTab] = useState<WelcomeTab>("welcome");
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => void versions().then((v) => setVersion(v.version !== "?" ? v.version : null)), []);
  const showing = prefs().get("general.startup.showWelcomeWindow") !== false;
  // Turned off while open: the window goes at once (opened while off, it stays).
  const was = useRef(showing);
  useEffect(() => {
    if (was.current && !showing) removeWindow(w.id);
    was.current = showing;
  }, [showing, w.id]);
  const go = (id: string) => void run(id);
  const shortcut = shortcutGetter((k) => prefs().get(k));

  const page = () => {
    switch (tab) {
      case "welcome":
        return (
          <>
            <div className="tazlo-about-mark" aria-hidden="true">T</div>
            <h1>Welcome to Tazlo IDE for PostgreSQL{version ? ` ${version}` : ""}</h1>
            <p>Tazlo IDE is a workbench for PostgreSQL: write and run SQL, browse and change the schema, test and debug PL/pgSQL, and report on your data.</p>
            <div className="tazlo-welcome-tiles">
              <button type="button" className="tazlo-welcome-tile" onClick={() => go("connection.manager")}><strong>Connect to a database</strong><span>Open the Connection Manager</span></button>
              <button type="button" className="tazlo-welcome-tile" onClick={() => go("file.newSql")}><strong>New SQL Worksheet</strong><span>Write and run SQL</span></button>
              <button type="button" className="tazlo-welcome-tile" onClick={() => go("file.open")}><strong>Open a file</strong><span>SQL, tests, reports</span></button>
              <button type="button" className="tazlo-welcome-tile" onClick={() => setTab("start")}><strong>Take the tour</strong><span>Five steps to your first query</span></button>
            </div>
            <h2>What you can do</h2>
            <div className="tazlo-welcome-cards">
              {FEATURE_CARDS.slice(0, 4).map((c) => (
                <button key={c.id} type="button" className="tazlo-welcome-card-link" onClick={() => setTab("features")}><strong>{c.title}</strong><span>{c.text}</span></button>
              ))}
            </div>
            <button type="button" className="tazlo-link" onClick={() => setTab("features")}>All the features</button>
            <h2>What's new</h2>
            <WelcomeNews count={1} />
            <button type="button" className="tazlo-link" onClick={() => setTab("news")}>More of what's new</button>
          </>
        );
      case "start":
        return (
          <ol className="tazlo-welcome-tour">
            {TOUR_STEPS.map((s) => (
              <li key={s.title}>
                <strong>{s.title}</strong>
                <p>{s.text}</p>
                <button type="button" className="tazlo-button" onClick={() => go(s.command)}>{s.button}</button>{" "}
                <button type="button" className="tazlo-link" onClick={() => manual(s.topic)}>Learn more</button>
              </li>
            ))}
          </ol>
        );
      case "features":
        return (
          <div className="tazlo-welcome-cards">
            {FEATURE_CARDS.map((c) => <Card key={c.id} card={c} run={go} aiOff={aiOff} withButton />)}
          </div>
        );
      case "personalize": {
        const theme = preferencesRegistry.definition("appearance.theme");
        const look = prefs().get("appearance.ui.look");
        return (
          <>
            <fieldset className="tazlo-welcome-themes">
              <legend>Theme</legend>
              {(theme?.options ?? []).map((o) => (
                <label key={o.value}>
                  <input type="radio" name="welcome-theme" checked={prefs().get("appearance.theme") === o.value} onChange={() => choice("appearance.theme", o.value)} /> {o.label}
                </label>
              ))}
            </fieldset>
            <fieldset className="tazlo-welcome-look">
              <legend>Look</legend>
              <label><input type="radio" name="welcome-look" checked={look === "classic"} onChange={() => choice("appearance.ui.look", "classic")} /> Classic — a menu bar over a ribbon of commands.</label>
              <label><input type="radio" name="welcome-look" checked={look !== "classic"} onChange={() => choice("appearance.ui.look", "fluent")} /> Fluent — a title bar with Home and a slimmer ribbon.</label>
            </fieldset>
            <EnumSelect id="appearance.ui.density" label="Spacing" />
            <EnumSelect id="appearance.ui.darkIcons" label="Icons in dark themes" />
            <label className="tazlo-welcome-field">
              Editor font size
              <select className="tazlo-input" value={String(prefs().get("editor.font.size") ?? 14)} onChange={(e) => choice("editor.font.size", Number(e.target.value))}>
                {[10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24].map((n) => <option key={n} value={n}>{n}</option>)}
              </select>
            </label>
            <button type="button" className="tazlo-button" onClick={() => go("file.preferences")}>All preferences…</button>
          </>
        );
      }
      case "shortcuts":
        return (
          <>
            <table className="tazlo-welcome-shortcuts">
              <tbody>
                {SHORTCUT_LIST.filter((id) => shortcut(id)).map((id) => (
                  <tr key={id}>
                    <td>{commandById(id)?.label ?? id}</td>
                    <td>{String(shortcut(id)).split("+").map((k, i) => <kbd key={i}>{k}</kbd>)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <p>Your shortcuts, as set in Preferences › Keyboard (where you can change them or pick the keys of another IDE).</p>
            <button type="button" className="tazlo-link" onClick={() => manual("shortcuts")}>All shortcuts</button>
          </>
        );
      case "news":
        return <WelcomeNews count={4} />;
    }
  };

  return (
    <div className="tazlo-welcome" data-help="getting-started">
      <div className="tazlo-welcome-tabs" role="tablist" aria-label="Welcome">
        {WELCOME_TABS.map(([id, title]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} data-welcome-tab={id} className={"tazlo-welcome-tab" + (tab === id ? " tazlo-active" : "")} onClick={() => setTab(id)}>{title}</button>
        ))}
      </div>
      <div className="tazlo-welcome-page" role="tabpanel" data-welcome-page={tab}>{page()}</div>
      <div className="tazlo-welcome-footer">
        <label>
          <input type="checkbox" data-field="welcome.dontShow" checked={!showing} onChange={(e) => choice("general.startup.showWelcomeWindow", !e.target.checked)} /> Don't show this again
        </label>
        {showing && <span className="tazlo-welcome-note">This window stays the first tab until you tick it; Help › Welcome opens it again.</span>}
        <button type="button" className="tazlo-button" onClick={() => manual()}>User Manual</button>
      </div>
    </div>
  );
}
