// Tools › Schema Compare: choose two schemas, compare, inspect, script.
import { useEffect, useMemo, useRef, useState } from "react";
import { withPrivilegeHint } from "../schemaList";
import { ArrowLeftRight, CircleHelp, Maximize2, Minimize2 } from "lucide-react";
import { call } from "../../commands/client";
import { loadConnections, testConnection } from "../../connection/api";
import type { Connection } from "../../connection/model";
import { openProperties } from "../../catalogue/properties/open";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { confirm } from "../../shell/services/dialogs";
import { copyText } from "../../shell/services/desktop";
import { shellExtensions } from "../../shell/services/extensions";
import { openHelpTopic } from "../../shell/services/helpTopics";
import { notify, setStatus } from "../../shell/services/messages";
import { openContextMenu } from "../../shell/services/contextMenu";
import { onWindowCleanup, useWindowValue } from "../../shell/services/windowState";
import { openSqlWindow, updateWindow, useWorkspace } from "../../shell/services/windowManager";
import { errorText, readSchemaList, type Core, type DdlReader, type Profile } from "./backend";
import { itemKey, STATUS_LABELS, type CompareItem, type Status } from "./compare";
import { dataDiffers, dataSummary, DATA_MODES, type DataMode } from "./data";
import { DataBlock, DdlDiff, GrantRows, PrivilegesBlock, TableChanges } from "./DetailParts";
import { filterItems, pickerText, TYPE_GROUPS, STATUS_ORDER, type Filters } from "./filters";
import {
  buildSyncScript, canReplace, guarded, connectionLabel, grantQuestion, privilegeStatements, replaceFromSource, replaceQuestion,
  runComparison, runGrants, runRefusal, schemaLabel, scriptNotice, scriptTitle, type Comparison, type GrantAction,
} from "./run";
import { itemsToScript } from "./script";
import { PLURAL_LABELS, TYPE_ORDER, inTypeOrder, splitName, type SchemaModel } from "./types";
import "./schemaCompare.css";

export const SCHEMA_COMPARE_HELP = "schema-compare";
const core: Core = { call: (c, a) => call(c, a) };

/** What is held beside the window state without redrawing. */
interface Held {
  stop: boolean;
  sourceReader?: DdlReader;
  targetReader?: DdlReader;
  sourceModel?: SchemaModel;
  targetModel?: SchemaModel;
  password: string;
}
const held = new Map<string, Held>();
const heldOf = (id: string): Held => {
  let h = held.get(id);
  if (!h) held.set(id, (h = { stop: false, password: "" }));
  return h;
};

interface TargetLink {
  profile: Profile;
  schemas: string[];
  database: string;
}

const needsPassword = (p: Connection | undefined) => !!p && !p.password && (!p.passwordSource?.kind || p.passwordSource.kind === "saved");


export function SchemaCompareWindow({ window: w }: WindowViewProps) {
  const connection = useWorkspace((s) => s.connection);
  const id = w.id;
  const [connectionId, setConnectionId] = useWindowValue<string | null>(id, "connectionId", null);
  const [schemas, setSchemas] = useWindowValue<string[]>(id, "schemas", []);
  const [database, setDatabase] = useWindowValue(id, "database", "");
  const [source, setSource] = useWindowValue(id, "source", "");
  const [target, setTarget] = useWindowValue(id, "target", "");
  const [comparison, setComparison] = useWindowValue<Comparison | null>(id, "comparison", null);
  const [types, setTypes] = useWindowValue<string[]>(id, "types", () => [...TYPE_ORDER]);
  const [error, setError] = useWindowValue(id, "error", "");
  const [typeFilter, setTypeFilter] = useWindowValue(id, "typeFilter", "");
  const [textFilter, setTextFilter] = useWindowValue(id, "textFilter", "");
  const [statuses, setStatuses] = useWindowValue<Status[]>(id, "statuses", ["different"]);
  const [ignoreWhitespace, setIgnoreWhitespace] = useWindowValue(id, "ignoreWhitespace", false);
  const [dataMode, setDataMode] = useWindowValue<DataMode>(id, "dataMode", "off");
  const [checked, setChecked] = useWindowValue<string[]>(id, "checked", []);
  const [selectedKey, setSelectedKey] = useWindowValue<string | null>(id, "selectedKey", null);
  const [savedConnections, setSavedConnections] = useWindowValue<Connection[]>(id, "savedConnections", []);
  const [targetConnectionId, setTargetConnectionId] = useWindowValue<string>(id, "targetConnectionId", "");
  const [targetLink, setTargetLink] = useWindowValue<TargetLink | null>(id, "targetLink", null);
  const [diffMaximized, setDiffMaximized] = useWindowValue(id, "diffMaximized", false);
  const [busy, setBusy] = useState<"" | "compare" | "script" | "action">("");
  const [progress, setProgress] = useState("");
  const [password, setPassword] = useState(heldOf(id).password);
  const [pickerOpen, setPickerOpen] = useState(false);
  const h = heldOf(id);

  useEffect(() => onWindowCleanup(id, "schema-compare", () => held.delete(id)), [id]);

  // A new connection starts afresh; the same one keeps what it read.
  useEffect(() => {
    if (!connection) return;
    if (connection.id === connectionId && schemas.length) return;
    if (connection.id !== connectionId) {
      setConnectionId(connection.id);
      setComparison(null);
      setSource("");
      setTarget("");
      setTargetConnectionId("");
      setTargetLink(null);
      h.sourceReader = h.targetReader = undefined;
    }
    readSchemaList(core, connection as unknown as Profile).then(
      (list) => {
        setSchemas(list.schemas);
        setDatabase(list.database);
        setSource(source || (connection.id === connectionId ? source : "") || list.current);
      },
      (e) => {
        setSchemas([]);
        setError(withPrivilegeHint(errorText(e)));
      },
    );
    loadConnections().then(
      (all) => setSavedConnections(all.filter((c) => c.id !== connection.id)),
      () => setSavedConnections([]),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connection?.id]);

  const chosenProfile = savedConnections.find((c) => c.id === targetConnectionId);
  const cross = !!targetConnectionId;
  const targetSchemas = cross ? targetLink?.schemas ?? [] : schemas;
  const targetDatabase = cross ? targetLink?.database ?? "" : database;

  const filters: Filters = { statuses, typeFilter, textFilter };
  const items = comparison?.items ?? [];
  const shown = useMemo(() => filterItems(items, filters), [items, statuses, typeFilter, textFilter]); // eslint-disable-line react-hooks/exhaustive-deps
  const checkedSet = useMemo(() => new Set(checked), [checked]);
  const toScript = comparison ? itemsToScript(shown, items, checkedSet) : [];
  const selected = items.find((i) => itemKey(i) === selectedKey) ?? null;

  if (!connection) return <div className="tazlo-sc-empty" data-help={SCHEMA_COMPARE_HELP}>Connect to a database to compare its schemas.</div>;

  const link = async (profile: Connection, typed: string) => {
    setError("");
    setTargetLink(null);
    setTarget("");
    const use: Profile = { ...(profile as unknown as Profile), ...(profile.password ? {} : typed ? { password: typed } : {}) };
    if (!use.password && (!profile.passwordSource?.kind || profile.passwordSource.kind === "saved")) return;
    setProgress(`Connecting to ${connectionLabel(use)}…`);
    try {
      await testConnection(use as unknown as Connection);
      const list = await readSchemaList(core, use);
      setTargetLink({ profile: use, schemas: list.schemas, database: list.database });
      setTarget(list.schemas.includes(source) ? source : "");
    } catch (e) {
      setError(withPrivilegeHint(errorText(e)));
    } finally {
      setProgress("");
    }
  };

  const chooseTargetConnection = (value: string) => {
    setTargetConnectionId(value);
    setTargetLink(null);
    setTarget("");
    setComparison(null);
    setPassword("");
    h.password = "";
    const p = savedConnections.find((c) => c.id === value);
    if (p && !needsPassword(p)) void link(p, "");
  };

  const compare = async () => {
    if (!source || !target || (cross && !targetLink)) return;
    const refusal = runRefusal({ source, target, types, sameConnection: !cross });
    if (refusal) {
      setError(refusal);
      return;
    }
    setError("");
    setComparison(null);
    setSelectedKey(null);
    h.sourceReader = h.targetReader = undefined;
    h.stop = false;
    setBusy("compare");
    try {
      const out = await runComparison(
        core,
        {
          connection: connection as unknown as Profile, source, sourceDatabase: database, targetConnection: cross ? targetLink!.profile : null,
          target, targetDatabase, types, dataMode, ignoreWhitespace,
        },
        { progress: setProgress, stopped: () => h.stop },
      );
      if (out.stoppedEarly || !out.comparison) {
        notify.warning("Schema Compare stopped.");
        return;
      }
      Object.assign(h, { sourceModel: out.sourceModel, targetModel: out.targetModel, sourceReader: out.sourceReader, targetReader: out.targetReader });
      setComparison(out.comparison);
      setChecked([]);
      if (out.notes.length) notify.warning(`Schema Compare stopped: ${out.notes.join("; ")}.`);
    } catch (e) {
      setError(withPrivilegeHint(errorText(e)));
    } finally {
      setProgress("");
      setBusy("");
    }
  };

  const openScript = (c: Comparison, text: string) => {
    const sqlId = openSqlWindow({ text, title: scriptTitle(c) });
    // Across connections the script belongs to the target: Run there, never on the source.
    if (c.crossDatabase && targetLink) {
      const targetConn = targetLink.profile as unknown as Connection;
      const s = useWorkspace.getState();
      if (!s.otherConnections.some((o) => o.id === targetConn.id)) useWorkspace.setState({ otherConnections: [...s.otherConnections, targetConn] });
      updateWindow(sqlId, { connectionId: targetConn.id, connectionLabel: c.targetConnection, followsActive: false });
    }
  };

  const generate = async () => {
    if (!comparison || !h.sourceReader) return;
    if (!toScript.length) {
      notify.warning(checked.length ? "The ticked objects are identical: nothing to script." : "Nothing differs among the objects shown.");
      return;
    }
    h.stop = false;
    setBusy("script");
    try {
      const out = await buildSyncScript(comparison, toScript, h.sourceReader, h.targetModel?.schemaOwner ?? "", { progress: setProgress, stopped: () => h.stop }, h.targetReader);
      if (out.script === null) {
        notify.warning("The sync script was not made (stopped).");
        return;
      }
      openScript(comparison, out.script);
      notify.success(scriptNotice(out.count, out.unread));
    } catch (e) {
      setError(withPrivilegeHint(errorText(e)));
    } finally {
      setProgress("");
      setBusy("");
    }
  };

  const targetProfile = (): Profile => (cross && targetLink ? targetLink.profile : (connection as unknown as Profile));

  /** The target connection's production guard; a refusal runs nothing. */
  const guard = async (sql: string) => {
    const g = shellExtensions().guard;
    if (!g) return true;
    return g(targetProfile() as unknown as Connection, sql, { windowTitle: "Schema Compare", script: true, schema: comparison?.target });
  };

  const replaceItem = (next: CompareItem) => {
    if (!comparison) return;
    setComparison({ ...comparison, items: comparison.items.map((i) => (itemKey(i) === itemKey(next) ? next : i)) });
    if (next.status === "same") setChecked(checked.filter((k) => k !== itemKey(next)));
  };

  const replace = async (item: CompareItem) => {
    if (!comparison || !h.sourceReader || !h.targetReader) return;
    if (!(await confirm({ message: replaceQuestion(item, comparison), confirmText: "Replace", messageType: "warning" }))) return;
    setError("");
    setBusy("action");
    setProgress(`Replacing ${item.type} ${item.name} in ${comparison.targetLabel}…`);
    try {
      const out = await guarded(guard, `CREATE OR REPLACE ${item.type} ${item.name}`, () =>
        replaceFromSource(core, comparison, item, targetProfile(), h.sourceReader!, h.targetReader!),
      );
      if (!out) return;
      replaceItem(out.item);
      if (out.notice.kind === "warning") notify.warning(out.notice.text);
      else notify.success(out.notice.text);
    } catch (e) {
      setError(withPrivilegeHint(errorText(e)));
    } finally {
      setProgress("");
      setBusy("");
    }
  };

  const grant = async (item: CompareItem, action: GrantAction) => {
    if (!comparison || !h.sourceModel || !h.targetModel) return;
    const statements = privilegeStatements(item, action, comparison.target, h.targetModel.schemaOwner);
    if (!statements.length) return;
    const ok = await confirm({
      message: grantQuestion(item, action, statements, comparison.targetLabel), confirmText: action === "grant" ? "Grant" : "Revoke", messageType: "warning",
    });
    if (!ok) return;
    setError("");
    setBusy("action");
    setProgress(`${action === "grant" ? "Granting" : "Revoking"} in ${comparison.targetLabel}…`);
    try {
      const out = await guarded(guard, statements.join(";\n"), () =>
        runGrants(core, comparison, item, action, statements, targetProfile(), h.sourceModel!, h.targetModel!),
      );
      if (!out) return;
      replaceItem(out.item);
      if (out.notice.kind === "warning") notify.warning(out.notice.text);
      else notify.success(out.notice.text);
    } catch (e) {
      setError(withPrivilegeHint(errorText(e)));
    } finally {
      setProgress("");
      setBusy("");
    }
  };

  const properties = (item: CompareItem, side: "source" | "target") => {
    if (!comparison) return;
    if (side === "target" && comparison.crossDatabase) {
      notify.warning(`Properties opens objects of this connection: connect to ${comparison.targetConnection} to see the target's ${item.name}.`);
      return;
    }
    const schema = side === "source" ? comparison.source : comparison.target;
    if (item.type === "PRIVILEGES") {
      const owner = (side === "source" ? h.sourceModel : h.targetModel)?.schemaOwner;
      if (owner) void openProperties(connection, { type: "ROLE", name: owner });
      return;
    }
    const { name, detail } = splitName(item.type, item.name);
    const routine = item.type === "FUNCTION" || item.type === "PROCEDURE";
    void openProperties(connection, { type: item.type, name, schema, signature: routine ? detail : null });
  };

  const rowMenu = (e: React.MouseEvent, item: CompareItem) => {
    e.preventDefault();
    setSelectedKey(itemKey(item));
    if (!comparison) return;
    openContextMenu(e.clientX, e.clientY, [
      { kind: "item", label: `Properties in ${comparison.sourceLabel} (source)`, disabled: item.status === "onlyTarget", action: () => properties(item, "source") },
      {
        kind: "item", label: `Properties in ${comparison.targetLabel} (target)`, disabled: item.status === "onlySource" || comparison.crossDatabase,
        action: () => properties(item, "target"),
      },
      { kind: "separator" },
      {
        kind: "item", label: "Copy Name",
        action: () => void copyText(item.type === "PRIVILEGES" ? comparison.target : splitName(item.type, item.name).name),
      },
    ]);
  };

  const isBusy = busy !== "";
  const dataCompared = !!comparison && comparison.dataMode !== "off";
  const counts = Object.fromEntries(STATUS_ORDER.map((s) => [s, items.filter((i) => i.status === s).length])) as Record<Status, number>;
  const dataDiffCount = items.filter((i) => dataDiffers(i.data)).length;
  const tickable = shown.filter((i) => i.status !== "same");
  const allTicked = tickable.length > 0 && tickable.every((i) => checkedSet.has(itemKey(i)));
  const filterActive = !!typeFilter || !!textFilter || statuses.length < 4;
  const statusLabel = (s: Status) =>
    s === "onlySource" ? `Only in ${comparison?.sourceLabel}` : s === "onlyTarget" ? `Only in ${comparison?.targetLabel}` : STATUS_LABELS[s];
  const swapDisabled = cross;

  return (
    <div className="tazlo-sc" data-help={SCHEMA_COMPARE_HELP} onKeyDown={(e) => e.key === "Escape" && diffMaximized && setDiffMaximized(false)}>
      <div className="tazlo-sc-toolbar" role="toolbar">
        <label>
          Source{" "}
          <select aria-label="Source" value={source} disabled={isBusy} onChange={(e) => setSource(e.target.value)}>
            <option value="">Choose…</option>
            {schemas.map((s) => (
              <option key={s} value={s}>{schemaLabel(s, database)}</option>
            ))}
          </select>
        </label>
        <button
          className="tazlo-sc-icon"
          title={swapDisabled ? "Source and target can be swapped when both are on this connection" : "Swap source and target"}
          aria-label="Swap source and target"
          disabled={isBusy || swapDisabled}
          onClick={() => {
            setSource(target);
            setTarget(source);
          }}
        >
          <ArrowLeftRight size={14} />
        </button>
        <label>
          Target{" "}
          <select aria-label="Target connection" value={targetConnectionId} disabled={isBusy} onChange={(e) => chooseTargetConnection(e.target.value)}>
            <option value="">This connection</option>
            {savedConnections.map((c) => (
              <option key={c.id} value={c.id}>{connectionLabel(c as unknown as Profile)}</option>
            ))}
          </select>
        </label>
        {chosenProfile && needsPassword(chosenProfile) && !targetLink && (
          <>
            <input
              type="password"
              aria-label="Target connection password"
              placeholder={chosenProfile.username ? `Password of ${chosenProfile.username}` : "Password of the user"}
              value={password}
              disabled={isBusy}
              onChange={(e) => {
                setPassword(e.target.value);
                h.password = e.target.value;
              }}
              onKeyDown={(e) => e.key === "Enter" && password && void link(chosenProfile, password)}
            />
            <button disabled={isBusy || !password} onClick={() => void link(chosenProfile, password)}>Connect</button>
          </>
        )}
        <select aria-label="Target schema" value={target} disabled={isBusy || (cross && !targetLink)} onChange={(e) => setTarget(e.target.value)}>
          <option value="">{cross && !targetLink ? "Connect first" : "Choose…"}</option>
          {targetSchemas.map((s) => (
            <option key={s} value={s}>{schemaLabel(s, targetDatabase)}</option>
          ))}
        </select>
        <select
          aria-label="Compare data"
          title="Also compare the tables' data: their number of columns and rows, and their contents (reads every row: can take long on big tables)"
          value={dataMode}
          disabled={isBusy}
          onChange={(e) => setDataMode(e.target.value as DataMode)}
        >
          {DATA_MODES.map(([v, label]) => (
            <option key={v} value={v}>{label}</option>
          ))}
        </select>
        <div className="tazlo-sc-picker">
          <button title="The object types to compare" disabled={isBusy} className={types.length ? "" : "tazlo-sc-placeholder"} onClick={() => setPickerOpen(!pickerOpen)}>
            {pickerText(types)}
          </button>
          {pickerOpen && (
            <div className="tazlo-sc-popup" role="dialog" aria-label="Object types">
              <div>
                <a href="#" onClick={(e) => (e.preventDefault(), setTypes([...TYPE_ORDER]))}>All</a>{" "}
                <a href="#" onClick={(e) => (e.preventDefault(), setTypes([]))}>None</a>
              </div>
              {TYPE_GROUPS.map(([title, group]) => {
                const all = group.every((t) => types.includes(t));
                return (
                  <div key={title} className="tazlo-sc-group">
                    <label className="tazlo-sc-group-head">
                      <input
                        type="checkbox"
                        checked={all}
                        onChange={() => setTypes(inTypeOrder(all ? types.filter((t) => !group.includes(t as never)) : [...types, ...group]))}
                      />
                      {title}
                    </label>
                    {group.length > 1 &&
                      group.map((t) => (
                        <label key={t} className="tazlo-sc-type">
                          <input
                            type="checkbox"
                            checked={types.includes(t)}
                            onChange={() => setTypes(inTypeOrder(types.includes(t) ? types.filter((x) => x !== t) : [...types, t]))}
                          />
                          {PLURAL_LABELS[t]}
                        </label>
                      ))}
                  </div>
                );
              })}
            </div>
          )}
        </div>
        <label
          title="Spaces, indentation and empty lines do not make code or views different (compare again to apply it to the result); the DDL view leaves them out"
        >
          <input type="checkbox" checked={ignoreWhitespace} disabled={isBusy} onChange={(e) => setIgnoreWhitespace(e.target.checked)} /> Ignore white space
        </label>
        <button className="tazlo-primary" disabled={isBusy || !source || !target || !types.length} onClick={() => void compare()}>
          Compare
        </button>
        {(busy === "compare" || busy === "script") && (
          <button
            title={busy === "compare" ? "Stop comparing: what is compared so far is shown (the catalog is read to its end first)" : "Stop reading the DDL: no script is made"}
            onClick={() => (h.stop = true)}
          >
            Stop
          </button>
        )}
        <span className="tazlo-sc-progress" role="status" aria-live="polite">{progress}</span>
        <span className="tazlo-sc-spacer" />
        <button
          disabled={isBusy || !comparison || !toScript.length}
          title={
            checked.length
              ? `Build a script that makes the target like the source, for the ${toScript.length} ticked object${toScript.length === 1 ? "" : "s"}`
              : "Build a script that makes the target like the source, for every difference shown in the list (tick objects to script only them)"
          }
          onClick={() => void generate()}
        >
          Generate Sync Script{comparison ? (checked.length ? ` (${toScript.length} ticked)` : ` (${toScript.length} shown)`) : ""}
        </button>
        <button className="tazlo-sc-icon" title="Help" aria-label="Help" onClick={() => openHelpTopic(SCHEMA_COMPARE_HELP)}>
          <CircleHelp size={14} />
        </button>
      </div>
      {error && (
        <div className="tazlo-sc-banner" role="alert">
          <pre>{error}</pre>
          <button aria-label="Close" onClick={() => setError("")}>×</button>
        </div>
      )}
      {!comparison ? (
        !error && <div className="tazlo-sc-empty">{isBusy ? progress : "Choose a source and a target schema, then Compare."}</div>
      ) : (
        <div className={`tazlo-sc-body${diffMaximized ? " tazlo-sc-maximized" : ""}`}>
          <div className="tazlo-sc-list">
            <div className="tazlo-sc-filters">
              <span>Filter results</span>
              <select aria-label="Show the objects of this type" value={typeFilter} onChange={(e) => setTypeFilter(e.target.value)}>
                <option value="">All types</option>
                {comparison.types.map((t) => (
                  <option key={t} value={t}>{PLURAL_LABELS[t as keyof typeof PLURAL_LABELS]}</option>
                ))}
              </select>
              <input aria-label="Search object name" placeholder="Search object name" value={textFilter} onChange={(e) => setTextFilter(e.target.value)} />
              {textFilter && <button title="Clear the search" aria-label="Clear the search" onClick={() => setTextFilter("")}>×</button>}
              {filterActive && <span>{`${shown.length} of ${items.length} shown`}</span>}
            </div>
            <div className="tazlo-sc-counts">
              <span>Show</span>
              {STATUS_ORDER.map((s) => (
                <label key={s}>
                  <input
                    type="checkbox"
                    checked={statuses.includes(s)}
                    onChange={() => setStatuses(STATUS_ORDER.filter((x) => (x === s ? !statuses.includes(s) : statuses.includes(x))))}
                  />
                  {`${statusLabel(s)} (${counts[s]})`}
                </label>
              ))}
              {dataCompared && <span>{`${dataDiffCount} with different data`}</span>}
            </div>
            <table className="tazlo-sc-table">
              <thead>
                <tr>
                  <th>
                    <input
                      type="checkbox"
                      aria-label="Include all shown objects"
                      checked={allTicked}
                      onChange={() =>
                        setChecked(allTicked ? checked.filter((k) => !tickable.some((i) => itemKey(i) === k)) : [...new Set([...checked, ...tickable.map(itemKey)])])
                      }
                    />
                  </th>
                  <th>Type</th>
                  <th>Name</th>
                  <th>Status</th>
                  <th>Differences</th>
                  {dataCompared && <th>Data</th>}
                </tr>
              </thead>
              <tbody>
                {shown.map((i) => {
                  const k = itemKey(i);
                  return (
                    <tr
                      key={k}
                      className={`${k === selectedKey ? "tazlo-sc-selected" : ""} tazlo-sc-${i.status}`}
                      title="Double-click: Properties; right-click: more"
                      onClick={() => setSelectedKey(k)}
                      onDoubleClick={() => properties(i, i.status === "onlyTarget" ? "target" : "source")}
                      onContextMenu={(e) => rowMenu(e, i)}
                    >
                      <td>
                        <input
                          type="checkbox"
                          aria-label={`Include ${i.name}`}
                          disabled={i.status === "same"}
                          checked={checkedSet.has(k)}
                          onClick={(e) => e.stopPropagation()}
                          onChange={() => setChecked(checkedSet.has(k) ? checked.filter((x) => x !== k) : [...checked, k])}
                        />
                      </td>
                      <td>{i.type}</td>
                      <td>{i.name}</td>
                      <td>{statusLabel(i.status)}</td>
                      <td title={i.status === "different" ? i.summary : undefined}>{i.status === "different" ? i.summary : ""}</td>
                      {dataCompared && (
                        <td className={dataDiffers(i.data) ? "tazlo-sc-data-differs" : ""} title={i.data?.error ?? (i.data ? dataSummary(i.data) : "")}>
                          {i.data ? dataSummary(i.data) : ""}
                        </td>
                      )}
                    </tr>
                  );
                })}
              </tbody>
            </table>
            {!shown.length && (
              <div className="tazlo-sc-empty">
                {!items.length ? "Both schemas are empty." : !statuses.length ? "Tick what to show above the list." : "Nothing to show with these filters."}
              </div>
            )}
          </div>
          <Detail
            key={selectedKey ?? ""}
            comparison={comparison}
            item={selected}
            busy={isBusy}
            held={h}
            maximized={diffMaximized}
            toggleMaximized={() => setDiffMaximized(!diffMaximized)}
            onReplace={replace}
            onGrant={grant}
            onProperties={properties}
          />
        </div>
      )}
    </div>
  );
}

interface DetailProps {
  comparison: Comparison;
  item: CompareItem | null;
  busy: boolean;
  held: Held;
  maximized: boolean;
  toggleMaximized(): void;
  onReplace(i: CompareItem): void;
  onGrant(i: CompareItem, a: GrantAction): void;
  onProperties(i: CompareItem, side: "source" | "target"): void;
}

function Detail({ comparison: c, item, busy, held: h, maximized, toggleMaximized, onReplace, onGrant, onProperties }: DetailProps) {
  const [ddl, setDdl] = useState<{ source: string; target: string } | null>(null);
  const [ddlError, setDdlError] = useState("");
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    if (!item || item.type === "PRIVILEGES" || !h.sourceReader || !h.targetReader) return;
    const s = item.status === "onlyTarget" ? Promise.resolve("") : h.sourceReader.read(item, c.source);
    const t = item.status === "onlySource" ? Promise.resolve("") : h.targetReader.read(item, c.target);
    Promise.all([s, t]).then(
      ([source, target]) => alive.current && setDdl({ source, target }),
      (e) => alive.current && setDdlError(withPrivilegeHint(errorText(e))),
    );
    return () => void (alive.current = false);
    // an answer for another selection is dropped
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item?.type, item?.name, item?.status]);
  if (!item) return <div className="tazlo-sc-detail tazlo-sc-empty">Select an object to see its DDL in both schemas.</div>;
  const rowsIn = item.grantDiff;
  const showActions = !busy && (item.type === "PRIVILEGES" || item.status === "different");
  const added = item.type === "PRIVILEGES" ? item.privilegeDiff?.added.length ?? 0 : rowsIn?.added.length ?? 0;
  const removed = item.type === "PRIVILEGES" ? item.privilegeDiff?.removed.length ?? 0 : rowsIn?.removed.length ?? 0;
  const actions = showActions && (
    <div className="tazlo-sc-actions">
      {added > 0 && (
        <button title={`Grant in ${c.targetLabel} what ${c.sourceLabel} has and it lacks, after a confirmation`} onClick={() => onGrant(item, "grant")}>
          {`Grant Missing (${added})`}
        </button>
      )}
      {removed > 0 && (
        <button title={`Revoke in ${c.targetLabel} what only it has, after a confirmation`} onClick={() => onGrant(item, "revoke")}>
          {`Revoke Extra (${removed})`}
        </button>
      )}
    </div>
  );
  return (
    <div className="tazlo-sc-detail">
      <div className="tazlo-sc-detail-head">
        <strong>{`${item.type} ${item.name}`}</strong>
        <span>{STATUS_LABELS[item.status]}</span>
        {item.status !== "onlyTarget" && (
          <button title={`Open the Properties of ${item.name} in ${c.sourceLabel}`} onClick={() => onProperties(item, "source")}>Source Properties</button>
        )}
        {item.status !== "onlySource" && !c.crossDatabase && (
          <button title={`Open the Properties of ${item.name} in ${c.targetLabel}`} onClick={() => onProperties(item, "target")}>Target Properties</button>
        )}
        <button
          className="tazlo-sc-icon"
          title={maximized ? "Back to the list (Esc)" : "Fill the window with the code comparison"}
          aria-label={maximized ? "Back to the list" : "Full screen"}
          onClick={toggleMaximized}
        >
          {maximized ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
        </button>
      </div>
      {item.type === "PRIVILEGES" ? (
        <PrivilegesBlock item={item} comparison={c} actions={actions} />
      ) : (
        <>
          {item.status === "different" && <TableChanges item={item} comparison={c} />}
          {item.data && <DataBlock data={item.data} comparison={c} />}
          <GrantRows item={item} comparison={c} sourceModel={h.sourceModel} targetModel={h.targetModel} />
          {actions}
          {ddlError ? (
            <div className="tazlo-sc-banner" role="alert"><pre>{ddlError}</pre></div>
          ) : !ddl ? (
            <div className="tazlo-sc-empty">Reading DDL…</div>
          ) : (
            <DdlDiff
              item={item}
              comparison={c}
              source={ddl.source}
              target={ddl.target}
              canReplace={!busy && canReplace(item)}
              onReplace={() => onReplace(item)}
            />
          )}
        </>
      )}
    </div>
  );
}

/** Opens the window for the active connection. */
export function noteOpened(): void {
  setStatus("Schema Compare");
}
