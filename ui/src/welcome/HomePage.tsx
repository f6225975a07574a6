// The Home page: a rail of the File menu's groups and pages of start cards,
// connections and files. Without the rail it fills the empty window area.
import { useEffect, useState } from "react";
import { lastUsedConnectionId, loadConnections, listConnectionSummaries } from "../connection/api";
import { findMenuEntry } from "../shell/main/menuTree";
import { setHomeOpen } from "../shell/main/chrome";
import { shellExtensions } from "../shell/services/extensions";
import { useWorkspace } from "../shell/services/windowManager";
import { HomeFiles } from "./HomeFiles";
import { orderConnections, startCards, type Summary } from "./content";
import "./welcome.css";

type Page = "home" | "file.new" | "file.open" | "file.connections";

// The connections used last (the one the Connection Manager remembers).
function recentIds(): string[] {
  const last = lastUsedConnectionId();
  return last ? [last] : [];
}

export interface HomePageProps {
  run(id: string): void | Promise<void>;
  rail?: boolean;
  /** Connects a saved profile by id. */
  connect?(id: string): void | Promise<void>;
}

export function HomePage({ run, rail = false, connect }: HomePageProps) {
  const [page, setPage] = useState<Page>("home");
  const [summaries, setSummaries] = useState<Summary[]>([]);
  const connection = useWorkspace((s) => s.connection);
  useEffect(() => {
    void listConnectionSummaries().then((l) => setSummaries((l ?? []) as Summary[]), () => {});
  }, []);
  const close = () => setHomeOpen(false);
  useEffect(() => {
    if (!rail) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [rail]);

  const go = (id: string) => {
    if (rail) close();
    void run(id);
  };
  const cards = startCards(connection?.name ?? null);
  const recent = recentIds();

  const connections = (limit: number, withCommands: boolean) => (
    <section className="tazlo-home-section" aria-label="Connections">
      <h2>
        Connections{" "}
        {!withCommands && <button type="button" className="tazlo-link" onClick={() => go("connection.manager")}>Connection Manager</button>}
      </h2>
      {withCommands && commandButtons("file.connections")}
      <div className="tazlo-home-cards">
        {orderConnections(summaries, connection?.id ?? null, recent, limit).map((s) => {
          const active = s.id === connection?.id;
          return (
            <div key={s.id} className="tazlo-home-card" data-home-connection={s.id}>
              <strong>{s.name}</strong>
              <span>{s.username ? `${s.username} · ${s.type}` : s.type}</span>
              <span className="tazlo-home-badge">{s.type}</span>
              {active ? <span>Connected</span> : recent.includes(s.id) ? <span>Recent</span> : null}
              {active ? (
                <button type="button" className="tazlo-button" title="Open a SQL Worksheet on this connection" onClick={() => go("file.newSql")}>Open</button>
              ) : (
                <button type="button" className="tazlo-button" title="Connect (the password is asked for when it is not saved)"
                  onClick={() => (connect ? void connect(s.id) : go("connection.manager"))}>
                  Connect
                </button>
              )}
            </div>
          );
        })}
        <button type="button" className="tazlo-home-card tazlo-home-new" onClick={() => go("connection.manager")}>＋ New connection</button>
      </div>
    </section>
  );

  const commandButtons = (group: string, skip: string[] = []) => (
    <div className="tazlo-home-commands">
      {(findMenuEntry(group)?.children ?? []).filter((c) => !skip.includes(c.id)).map((c) => (
        <button key={c.id} type="button" className="tazlo-button" title={c.description} onClick={() => go(c.id)}>{c.caption}</button>
      ))}
    </div>
  );

  const start = (all: boolean) => (
    <section className="tazlo-home-section" aria-label={all ? "New" : "Start something new"}>
      <h2>{all ? "New" : "Start something new"}</h2>
      <div className="tazlo-home-cards">
        {cards.filter((c) => all || !c.newOnly).map((c) => (
          <button key={c.command} type="button" className="tazlo-home-card" data-home-start={c.command} onClick={() => go(c.command)}>
            <strong>{c.title}</strong>
            <span>{c.subtitle}</span>
          </button>
        ))}
      </div>
      {!all && <button type="button" className="tazlo-link" onClick={() => go("view.templates")}>SQL templates</button>}
    </section>
  );

  const openFile = (path: string) => {
    if (rail) close();
    void shellExtensions().openSqlFile?.(path);
  };
  const files = (withCommands: boolean) => (
    <HomeFiles
      open={openFile}
      commands={withCommands ? commandButtons("file.open", ["file.recent"]) : <button type="button" className="tazlo-button" onClick={() => go("file.open")}>Open file…</button>}
    />
  );

  const body =
    page === "home" ? (
      <>
        {start(false)}
        {connections(4, false)}
        {files(false)}
      </>
    ) : page === "file.new" ? (
      start(true)
    ) : page === "file.open" ? (
      files(true)
    ) : (
      connections(100, true)
    );

  if (!rail) return <div className="tazlo-home tazlo-home-embedded" aria-label="Home">{body}</div>;

  const railItem = (id: Page, caption: string) => (
    <button key={id} type="button" className={"tazlo-home-rail-item" + (page === id ? " tazlo-active" : "")} onClick={() => setPage(id)}>{caption}</button>
  );
  return (
    <div className="tazlo-home" role="region" aria-label="Home">
      <nav className="tazlo-home-rail">
        <button type="button" className="tazlo-home-rail-item" onClick={close}>Back (Esc)</button>
        {railItem("home", "Home")}
        {(["file.new", "file.open", "file.connections"] as const).map((id) => railItem(id, findMenuEntry(id)?.caption ?? id))}
        <span className="tazlo-home-rail-spacer" />
        <button type="button" className="tazlo-home-rail-item" data-command="file.preferences" onClick={() => go("file.preferences")}>{findMenuEntry("file.preferences")?.caption ?? "Preferences…"}</button>
        <button type="button" className="tazlo-home-rail-item tazlo-tone-danger" data-command="app.exit" onClick={() => go("app.exit")}>{findMenuEntry("app.exit")?.caption ?? "Exit"}</button>
      </nav>
      <div className="tazlo-home-main">{body}</div>
    </div>
  );
}

/** Loads the saved profile and hands it to `switchTo`. */
export async function connectSaved(id: string, switchTo: (c: Awaited<ReturnType<typeof loadConnections>>[number]) => unknown): Promise<void> {
  const list = await loadConnections();
  const c = list.find((x) => x.id === id);
  if (c) await switchTo(c);
}
