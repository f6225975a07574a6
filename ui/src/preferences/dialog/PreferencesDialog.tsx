// The Preferences dialog: a draft of every layer (user, workspaces,
// connections) edited page by page, searched, validated, and committed to
// the store on Apply or OK.
import { useEffect, useMemo, useRef, useState } from "react";
import { create } from "zustand";
import { contributedPanel } from "./contributions";
import { KeyboardPage } from "../../commands/KeyboardPage";
import { currentPresetId, presetById, shortcutGetter, validateShortcut } from "../../commands/registry";
import { call } from "../../commands/client";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { useWorkspace } from "../../shell/services/windowManager";
import { preferencesStore } from "../instance";
import { copyLayers, type PreferenceLayers, type Values } from "../layers";
import { valuesEqual } from "../registry";
import type { PreferencesStore, Target } from "../store";
import type { PreferenceDefinition } from "../types";
import {
  USER_TARGET, bannerText, changedIds, connectionName, draftGetter, editValues, invalidApplyText, issueInTarget, issueTarget, rebase,
  rowShown, sameTarget, savedText, scopeEntries, search, statusText, targetLayer, writeDraft, type ConnectionSummary,
} from "./draft";
import { checkShortcutBatch } from "./keyboardEdits";
import { CredentialsPanel, ImportExportPanel, ResetPanel } from "./panels";
import { Row } from "./Row";
import { preferenceAddon, preferencePanel } from "./slots";
import "./preferencesDialog.css";

export const usePreferencesDialog = create<{ open: boolean; page?: string }>(() => ({ open: false }));

export function openPreferences(page?: unknown): void {
  usePreferencesDialog.setState({ open: true, page: typeof page === "string" && page.includes(".") && page !== "file.preferences" ? page : undefined });
}

export function closePreferences(): void {
  usePreferencesDialog.setState({ open: false });
}

function reason(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

const SLOT_TEXTS: Record<string, string> = {
  autoReplace: "The abbreviation list comes with the code completion of SQL windows.",
  directives: "The directive list comes with the script runner.",
  syntax: "The colours of each token kind are edited here once the SQL editor's themes are in.",
  layouts: "Named layouts of the workspace are saved from the window's layout menu and listed here.",
  connectionIndicators: "The window frame shows the colour and label of the connection's environment.",
};

export interface PreferencesDialogProps {
  onClose(): void;
  initialPage?: string;
  store?: PreferencesStore;
  activeConnection?: { id: string; name: string } | null;
}

export function PreferencesDialog({ onClose, initialPage, store = preferencesStore, activeConnection = null }: PreferencesDialogProps) {
  const registry = store.registry;
  const [base, setBase] = useState<PreferenceLayers>(() => copyLayers(store.getLayers()));
  const [draft, setDraft] = useState<PreferenceLayers>(() => copyLayers(store.getLayers()));
  const [target, setTarget] = useState<Target>(USER_TARGET);
  const [page, setPage] = useState(() => (initialPage && registry.page(initialPage) ? initialPage : registry.firstPageId));
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set([registry.page(page)?.category ?? "general"]));
  const [highlight, setHighlight] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [status, setStatus] = useState("");
  const [busy, setBusy] = useState(false);
  const [summaries, setSummaries] = useState<ConnectionSummary[]>([]);
  const [refused, setRefused] = useState<Record<string, string>>({});
  const baseRef = useRef(base);
  baseRef.current = base;
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const targetRef = useRef(target);
  targetRef.current = target;
  const pageRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    call<ConnectionSummary[]>("list_connection_summaries").then(
      (list) => setSummaries(Array.isArray(list) ? list : []),
      () => console.warn("[Tazlo IDE] Could not list connections for Preferences"),
    );
  }, []);

  // Outside changes: the draft keeps its own edits and follows the store elsewhere.
  useEffect(
    () =>
      store.subscribe(() => {
        const next = copyLayers(store.getLayers());
        if (JSON.stringify(next) === JSON.stringify(baseRef.current)) return;
        setDraft((d) => rebase(baseRef.current, d, next));
        setBase(next);
      }),
    [store],
  );

  const issues = useMemo(() => store.validateLayers(draft), [store, draft]);
  const messages = useMemo(() => {
    const m: Record<string, string> = {};
    for (const i of issues) if (issueInTarget(i, target)) m[i.id] ??= i.message;
    return m;
  }, [issues, target]);
  const get = useMemo(() => draftGetter(store, draft, target), [store, draft, target]);
  const layer = targetLayer(draft, target) ?? {};
  const unsaved = JSON.stringify(draft) !== JSON.stringify(base);
  const userTarget = target.scope === "user";

  const write = (change: Values) => {
    const t = targetRef.current;
    const values = editValues(registry, change, draftGetter(store, draftRef.current, t), t);
    setDraft((d) => writeDraft(registry, d, t, values));
  };

  const goTo = (pageId: string, defId?: string) => {
    setQuery("");
    setPage(pageId);
    const cat = registry.page(pageId)?.category;
    if (cat) setExpanded((e) => new Set([...e, cat]));
    setHighlight(defId ?? null);
    requestAnimationFrame(() => {
      const el = defId ? pageRef.current?.querySelector<HTMLElement>(`[data-pref="${defId.replace(/["\\]/g, "\\$&")}"]`) : null;
      if (el) {
        el.scrollIntoView?.({ block: "center" });
        el.querySelector<HTMLElement>("input, select, textarea")?.focus();
      } else pageRef.current?.scrollTo?.({ top: 0 });
    });
  };

  const changeTarget = (t: Target) => {
    setTarget(t);
    setHighlight(null);
  };

  const apply = async (): Promise<boolean> => {
    const conflicts = Object.values(refused);
    if (conflicts.length) {
      setStatus(`Not saved: ${conflicts[0]} Choose another key, or press Cancel to drop the change.`);
      goTo("keyboard.shortcuts");
      return false;
    }
    if (issues.length) {
      const first = issues[0];
      changeTarget(issueTarget(first));
      const def = registry.definition(first.id);
      if (def) goTo(def.page, def.id);
      setStatus(invalidApplyText(issues.length));
      return false;
    }
    setBusy(true);
    const ids = changedIds(base, draft);
    try {
      const result = store.commit(copyLayers(draft));
      if (!result.ok) {
        setStatus(result.issues.map((i) => i.message).join(" "));
        return false;
      }
      const stored = copyLayers(store.getLayers());
      setBase(stored);
      setDraft(copyLayers(stored));
      // Only a save that went through is reported as saved.
      await result.saved;
      setStatus(savedText(registry, ids));
      return true;
    } catch (e) {
      setStatus(`Preferences could not be saved: ${reason(e)}`);
      return false;
    } finally {
      setBusy(false);
    }
  };

  const ok = async () => {
    if (!unsaved && Object.keys(refused).length === 0) return onClose();
    if (await apply()) onClose();
  };

  const restorePage = () => {
    const p = registry.page(page);
    if (!p) return;
    const ids = registry.definitionsOfPage(page).filter((d) => registry.scopeAllowed(d, target.scope)).map((d) => d.id);
    setDraft((d) => writeDraft(registry, d, target, Object.fromEntries(ids.map((id) => [id, undefined]))));
    if (p.custom === "keyboard") setRefused({});
    setStatus(`${p.label}${userTarget ? " restored to defaults" : " restored to inherited values"}. Click Apply to keep it.`);
  };

  // Keyboard page: captured keys of one moment are checked together.
  const pending = useRef<Values | null>(null);
  const setShortcut = (key: string, value: string | null) => {
    const first = pending.current === null;
    pending.current = { ...(pending.current ?? {}), [key]: value };
    if (!first) return;
    queueMicrotask(() => {
      const batch = pending.current as Record<string, string | null> | null;
      pending.current = null;
      if (!batch) return;
      const t = targetRef.current;
      const { accepted, refused: now } = checkShortcutBatch(batch, draftGetter(store, draftRef.current, t));
      setRefused((old) => {
        const next = { ...old };
        for (const k of Object.keys(batch)) delete next[k.slice("keyboard.shortcut.".length)];
        return { ...next, ...now };
      });
      if (Object.keys(accepted).length) setDraft((d) => writeDraft(registry, d, t, accepted));
    });
  };
  useEffect(() => () => void (pending.current = null), []);

  const shownPages = useMemo(() => {
    const out = new Map<string, boolean>();
    for (const c of registry.categories)
      for (const p of c.pages) out.set(p.id, Boolean(p.custom) || registry.definitionsOfPage(p.id).some((d) => !d.hidden && !d.planned));
    return out;
  }, [registry]);
  const results = useMemo(() => (query.trim() ? search(registry, query, target) : null), [registry, query, target]);
  const resultCount = (pageId: string) => results?.filter((r) => r.def.page === pageId).length ?? 0;

  const entries = scopeEntries(draft, store.getWorkspaceId(), summaries, activeConnection);
  const targetLabel =
    target.scope === "user" ? "User" : target.scope === "workspace" ? `Workspace “${target.key}”` : `Connection “${connectionName(target.key, summaries, activeConnection)}”`;

  const addonOf = (def: PreferenceDefinition) => {
    const Addon = def.addon ? preferenceAddon(def.addon) : undefined;
    return Addon ? <Addon get={get} report={setStatus} /> : null;
  };

  const row = (def: PreferenceDefinition) => {
    const value = get(def.id);
    const held = def.id in layer;
    return (
      <Row
        key={def.id}
        def={def}
        value={value}
        modified={userTarget ? !valuesEqual(value, registry.defaultOf(def.id)) : held}
        message={messages[def.id]}
        userTarget={userTarget}
        overridden={held}
        highlighted={highlight === def.id}
        onChange={(v) => {
          write({ [def.id]: v });
          if (def.id === "keyboard.preset") {
            setRefused({});
            setStatus(`Keymap set to ${presetById(String(v))?.label ?? v}. OK saves it.`);
          }
        }}
        onOverride={(on) => setDraft((d) => writeDraft(registry, d, target, { [def.id]: on ? get(def.id) : undefined }))}
        onRestore={() => write({ [def.id]: undefined })}
        addon={addonOf(def)}
      />
    );
  };

  const panel = (kind: string) => {
    if (kind === "keyboard") {
      const current = shortcutGetter(get);
      return (
        <div className="tazlo-preferences-keyboard">
          <KeyboardPage
            layer={target.scope}
            presetId={currentPresetId(get)}
            current={current}
            setValue={setShortcut}
            message={(id) => refused[id] ?? validateShortcut(id, current(id), current)}
            report={setStatus}
          />
        </div>
      );
    }
    const Contributed = contributedPanel(kind);
    if (Contributed) return <Contributed get={get} set={(values) => write(values)} userLayer={userTarget} report={setStatus} />;
    if (kind === "importExport")
      return (
        <ImportExportPanel
          store={store}
          draft={draft}
          invalid={issues.length > 0}
          onImported={(layers) => setDraft(layers)}
          report={setStatus}
        />
      );
    if (kind === "reset")
      return (
        <ResetPanel
          store={store}
          targetLabel={targetLabel}
          userTarget={userTarget}
          onReset={(ids) => {
            setDraft((d) => {
              const l = targetLayer(d, target) ?? {};
              return writeDraft(registry, d, target, Object.fromEntries((ids ?? Object.keys(l)).filter((id) => id in l).map((id) => [id, undefined])));
            });
          }}
          countIn={(ids) => Object.keys(layer).filter((id) => !ids || ids.includes(id)).length}
          report={setStatus}
        />
      );
    if (kind === "credentials") return <CredentialsPanel summaries={summaries} report={setStatus} />;
    const Registered = preferencePanel(kind);
    if (Registered) return <Registered get={get} report={setStatus} />;
    return <p className="tazlo-preferences-note" data-slot={kind}>{SLOT_TEXTS[kind] ?? "This panel is not there yet."}</p>;
  };

  const pageView = () => {
    const p = registry.page(page)!;
    const category = registry.category(p.category)!;
    const defs = registry.definitionsOfPage(page);
    const rows = defs.filter((d) => rowShown(registry, d, target, get));
    const sections: { title?: string; defs: PreferenceDefinition[] }[] = [];
    for (const d of rows) {
      const last = sections[sections.length - 1];
      if (last && last.title === d.section) last.defs.push(d);
      else sections.push({ title: d.section, defs: [d] });
    }
    const userOnly = defs.some((d) => !d.hidden && !d.planned) && rows.length === 0;
    return (
      <div className="tazlo-preferences-page" data-page={page}>
        <div className="tazlo-prefs-breadcrumb">{category.label}</div>
        <h2 className="tazlo-preferences-page-title">{p.label}</h2>
        {p.description && <p className="tazlo-prefs-page-description">{p.description}</p>}
        {!userTarget && (
          <p className="tazlo-preferences-note">
            Editing {targetLabel}. Only preferences that can differ per {target.scope} are shown; tick Override to store a value here instead of inheriting it.
            Priority: Connection › Workspace › User › Default.
          </p>
        )}
        {sections.map((s, i) => (
          <section key={i} className="tazlo-prefs-section">
            {s.title && <h3>{s.title}</h3>}
            {s.defs.map(row)}
          </section>
        ))}
        {page === "appearance.fonts" && (
          <div className="tazlo-prefs-font-preview" aria-label="Editor font preview"
            style={{
              fontFamily: String(get("editor.font.family") ?? "monospace"),
              fontSize: `${Number(get("editor.font.size") ?? 14) * Number(get("appearance.zoom") ?? 1)}px`,
            }}>
            <div>SELECT id, name FROM customers</div>
            <div>WHERE created_at {">="} now() - interval '7 days';</div>
          </div>
        )}
        {p.custom && panel(p.custom)}
        {rows.length === 0 && !p.custom && (
          <p className="tazlo-preferences-note">
            {userOnly ? "The preferences on this page apply to all connections and can only be set in the User scope." : "Nothing to configure here."}
          </p>
        )}
      </div>
    );
  };

  const searchView = () => (
    <div className="tazlo-preferences-page" data-page="search">
      <h2 className="tazlo-preferences-page-title">Search results</h2>
      <p>{`${results!.length} ${results!.length === 1 ? "preference" : "preferences"} match “${query.trim()}”.`}</p>
      {results!.length === 0 && <p>Try another word, for example “font”, “null”, “commit” or “shortcut”.</p>}
      {results!.map(({ def }) => {
        const path = `${registry.category(registry.page(def.page)!.category)!.label} › ${registry.page(def.page)!.label}`;
        if (def.hidden || !rowShown(registry, def, target, get))
          return (
            <div key={def.id} className="tazlo-prefs-result">
              <div className="tazlo-prefs-breadcrumb">{path}</div>
              <strong>{def.label}</strong> <span>{def.description}</span>{" "}
              <button type="button" className="tazlo-button tazlo-button-small" onClick={() => goTo(def.page, def.id)}>Show</button>
            </div>
          );
        return (
          <div key={def.id} className="tazlo-prefs-result">
            <div className="tazlo-prefs-breadcrumb">
              {path} · <button type="button" className="tazlo-link" onClick={() => goTo(def.page, def.id)}>Show in {registry.page(def.page)!.label}</button>
            </div>
            {row(def)}
          </div>
        );
      })}
    </div>
  );

  const onTreeKey = (e: React.KeyboardEvent<HTMLElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const items = [...(e.currentTarget.querySelectorAll<HTMLElement>("button"))];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = items[Math.max(0, Math.min(items.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
    if (next) {
      e.preventDefault();
      next.focus();
    }
  };

  const banner = bannerText(store.getLoadIssues(), store.isReadOnly);

  return (
    <DialogFrame
      label="Preferences"
      width={1040}
      helpTopic="preferences"
      onClose={onClose}
      overlayClassName="tazlo-dialog-overlay tazlo-prefs-overlay"
      bodyClassName="tazlo-preferences-body"
      footer={
        <>
          <button type="button" className="tazlo-button" data-action="restore-defaults" disabled={Boolean(results)} onClick={restorePage}>Restore Defaults</button>
          <button type="button" className="tazlo-button" data-action="import" onClick={() => goTo("advanced.importExport")}>Import…</button>
          <button type="button" className="tazlo-button" data-action="export" onClick={() => goTo("advanced.importExport")}>Export…</button>
          <span className="tazlo-preferences-status" role="status" data-testid="preferences-status">
            {status || statusText(issues, target, unsaved)}
          </span>
          <button type="button" className="tazlo-button tazlo-button-primary" data-action="ok" disabled={busy} onClick={() => void ok()}>OK</button>
          <button type="button" className="tazlo-button" data-action="cancel" onClick={onClose}>Cancel</button>
          <button type="button" className="tazlo-button" data-action="apply" disabled={busy || !unsaved} onClick={() => void apply()}>Apply</button>
        </>
      }
    >
      <div className="tazlo-prefs-header">
        <h2 className="tazlo-prefs-title">Preferences</h2>
        <label className="tazlo-prefs-scope">
          Scope
          <select
            className="tazlo-input"
            data-field="scope"
            value={entries.findIndex((e) => sameTarget(e.target, target))}
            onChange={(e) => changeTarget(entries[Number(e.target.value)].target)}
          >
            {entries.map((e, i) => <option key={i} value={i}>{e.label}</option>)}
          </select>
        </label>
        <input
          type="search"
          className="tazlo-input tazlo-prefs-search"
          placeholder="Search preferences"
          aria-label="Search preferences"
          data-autofocus
          autoFocus
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button type="button" className="tazlo-button" aria-label="Close (Esc)" title="Close (Esc)" onClick={onClose}>×</button>
      </div>
      {banner && <div className="tazlo-prefs-banner" role="alert">{banner}</div>}
      <div className="tazlo-prefs-main">
        <nav className="tazlo-prefs-tree" aria-label="Preference pages" onKeyDown={onTreeKey}>
          {registry.categories.map((c) => {
            const pages = c.pages.filter((p) => shownPages.get(p.id) && (!results || resultCount(p.id) > 0));
            if (!pages.length) return null;
            const total = pages.reduce((n, p) => n + resultCount(p.id), 0);
            if (pages.length === 1 && c.pages.length === 1)
              return (
                <button key={c.id} type="button" className={"tazlo-prefs-tree-item" + (page === pages[0].id && !results ? " tazlo-active" : "")} data-tree-page={pages[0].id} onClick={() => goTo(pages[0].id)}>
                  {c.label}{results ? ` (${total})` : ""}
                </button>
              );
            const open = Boolean(results) || expanded.has(c.id);
            return (
              <div key={c.id} className="tazlo-prefs-tree-group">
                <button type="button" className="tazlo-prefs-tree-category" aria-expanded={open} data-tree-category={c.id}
                  onClick={() => setExpanded((e) => { const n = new Set(e); if (n.has(c.id)) n.delete(c.id); else n.add(c.id); return n; })}>
                  {open ? "▾" : "▸"} {c.label}{results ? ` (${total})` : ""}
                </button>
                {open && pages.map((p) => (
                  <button key={p.id} type="button" className={"tazlo-prefs-tree-item tazlo-prefs-tree-page" + (page === p.id && !results ? " tazlo-active" : "")} data-tree-page={p.id} onClick={() => goTo(p.id)}>
                    {p.label}{results ? ` (${resultCount(p.id)})` : ""}
                  </button>
                ))}
              </div>
            );
          })}
        </nav>
        <div className="tazlo-prefs-content" ref={pageRef}>{results ? searchView() : pageView()}</div>
      </div>
    </DialogFrame>
  );
}

/** Draws the dialog while it is open. */
export function PreferencesDialogHost() {
  const { open, page } = usePreferencesDialog();
  const connection = useWorkspace((s) => s.connection);
  const active = connection ? { id: connection.id, name: connection.name } : null;
  return open ? <PreferencesDialog onClose={closePreferences} initialPage={page} activeConnection={active} /> : null;
}
