// The result tab shapes, as the grid names them, and the grid's own kinds.
export * from "../results/types";

export type ColumnKind = "number" | "date" | "lob" | "binary" | "text" | "other";

/** The NULL marker of value lists. */
export const NULL_MARKER = "\u0000NULL";
