// A plain list of the object groups of the active connection, with the
// object menus on each item (right click), until the Object Browser tree is there.
import { useState } from "react";
import { useShell } from "../shell/shellStore";
import { openContextMenu, type MenuEntry } from "../shell/services/contextMenu";
import { actionCaption, actionsOf, createEntries, isGroupId } from "./objectTypes";
import type { ObjectGroup, ObjectItem } from "./handler";
import { objectActions } from "./install";

export function ObjectList() {
  const groups = useShell((s) => s.objectGroups) as ObjectGroup[];
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [picked, setPicked] = useState<{ group: string; names: string[] }>({ group: "", names: [] });
  if (!groups.length) return <div className="tazlo-panel-empty">Connect to a database to see its objects.</div>;
  const toggle = (id: string) => setOpen((s) => {
    const n = new Set(s);
    if (n.has(id)) n.delete(id);
    else n.add(id);
    return n;
  });
  const menu = (group: ObjectGroup, item: ObjectItem, e: React.MouseEvent) => {
    e.preventDefault();
    if (!isGroupId(group.id)) return;
    const names = picked.group === group.id && picked.names.includes(item.name) ? picked.names : [item.name];
    if (names !== picked.names) setPicked({ group: group.id, names });
    const selected = group.objects.filter((o) => names.includes(o.name));
    const several = selected.length > 1 ? selected : undefined;
    const perform = (action: string, extra?: string) =>
      void objectActions().perform({ action, group: group.id, name: item.name, extra: extra ?? item.label ?? null, selected: several });
    const entries: MenuEntry[] = actionsOf(group.id, { count: selected.length }).map((action) =>
      action === "generateStatement" && group.id === "tables" && !several
        ? { kind: "submenu" as const, label: actionCaption(action, group.id), items: ["SELECT", "INSERT", "UPDATE", "DELETE"].map((k) => ({ kind: "item" as const, label: k, action: () => perform(action, k) })) }
        : { kind: "item" as const, label: actionCaption(action, group.id), danger: action === "drop", action: () => perform(action) },
    );
    openContextMenu(e.clientX, e.clientY, entries);
  };
  const groupMenu = (group: ObjectGroup, e: React.MouseEvent) => {
    e.preventDefault();
    const entries: MenuEntry[] = [
      { kind: "item", label: actionCaption("refresh", group.id), action: () => void objectActions().perform({ action: "refresh", group: group.id, name: "" }) },
    ];
    const news = createEntries(group.id);
    if (news.length) {
      entries.push({
        kind: "submenu", label: actionCaption("new", group.id),
        items: news.map((n) => ({ kind: "item" as const, label: n.caption, action: () => void objectActions().perform({ action: "new", group: group.id, name: "", extra: n.id }) })),
      });
    }
    openContextMenu(e.clientX, e.clientY, entries);
  };
  const click = (group: string, name: string, e: React.MouseEvent) => {
    if ((e.ctrlKey || e.metaKey) && picked.group === group) {
      setPicked({ group, names: picked.names.includes(name) ? picked.names.filter((n) => n !== name) : [...picked.names, name] });
    } else setPicked({ group, names: [name] });
  };
  return (
    <ul className="tazlo-object-list" role="tree" aria-label="Objects">
      {groups.map((g) => (
        <li key={g.id} role="treeitem" aria-expanded={open.has(g.id)} data-group={g.id}>
          <button type="button" className="tazlo-object-group" onClick={() => toggle(g.id)} onContextMenu={(e) => groupMenu(g, e)}>
            {open.has(g.id) ? "▾" : "▸"} {g.label} <span className="tazlo-object-count">({g.objects.length})</span>
          </button>
          {open.has(g.id) ? (
            <ul role="group">
              {g.objects.map((o) => (
                <li
                  key={o.label ?? o.name}
                  role="treeitem"
                  aria-selected={picked.group === g.id && picked.names.includes(o.name)}
                  className={`tazlo-object-item${o.disabled ? " tazlo-object-disabled" : ""}${o.invalid ? " tazlo-object-invalid" : ""}`}
                  data-name={o.name}
                  onClick={(e) => click(g.id, o.name, e)}
                  onContextMenu={(e) => menu(g, o, e)}
                >
                  {o.label ?? o.name}
                </li>
              ))}
            </ul>
          ) : null}
        </li>
      ))}
    </ul>
  );
}
