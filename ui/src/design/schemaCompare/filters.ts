// Which items the list shows, and the texts of the type picker.
import type { CompareItem, Status } from "./compare";
import { dataDiffers } from "./data";
import { PLURAL_LABELS, TYPE_ORDER, type ObjectType } from "./types";

export const STATUS_ORDER: Status[] = ["different", "onlySource", "onlyTarget", "same"];

export const TYPE_GROUPS: [string, ObjectType[]][] = [
  ["Tables and data", ["TABLE", "VIEW", "MATERIALIZED VIEW", "SEQUENCE"]],
  ["Code", ["FUNCTION", "PROCEDURE", "TRIGGER"]],
  ["Types", ["TYPE", "DOMAIN"]],
  ["Privileges", ["PRIVILEGES"]],
];

export interface Filters {
  statuses: Status[];
  typeFilter: string;
  textFilter: string;
}

export function isShown(item: CompareItem, f: Filters): boolean {
  const statusOk = f.statuses.includes(item.status) || (item.status === "same" && f.statuses.includes("different") && dataDiffers(item.data));
  if (!statusOk) return false;
  if (f.typeFilter && item.type !== f.typeFilter) return false;
  const name = item.name.toUpperCase();
  return f.textFilter
    .split(/\s+/)
    .filter((w) => w !== "")
    .every((w) => name.includes(w.toUpperCase()));
}

export const filterItems = (items: CompareItem[], f: Filters) => items.filter((i) => isShown(i, f));

export function pickerText(types: string[]): string {
  if (types.length === TYPE_ORDER.length) return "All object types";
  if (!types.length) return "No object type";
  if (types.length === 1) return PLURAL_LABELS[types[0] as ObjectType];
  return `${types.length} of 10 object types`;
}
