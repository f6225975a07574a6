// The edit state of a result and its pending changes.
export * from "../../results/edit";
