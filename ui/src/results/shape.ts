// JSON shapes declared once as values: the type follows from the value, and
// the value checks what arrives (every field, no extra ones).

export type Shape =
  | { k: "string" }
  | { k: "number" }
  | { k: "boolean" }
  | { k: "literal"; values: readonly string[] }
  | { k: "nullable"; of: Shape }
  | { k: "array"; of: Shape }
  | { k: "record"; of: Shape }
  | { k: "object"; fields: { readonly [name: string]: Shape } }
  /** A field the sender may leave out. */
  | { k: "optional"; of: Shape };

export const str = { k: "string" } as const;
export const num = { k: "number" } as const;
export const bool = { k: "boolean" } as const;
export const oneOf = <const V extends readonly string[]>(...values: V) => ({ k: "literal", values }) as const;
export const nullable = <S extends Shape>(of: S) => ({ k: "nullable", of }) as const;
export const arrayOf = <S extends Shape>(of: S) => ({ k: "array", of }) as const;
export const recordOf = <S extends Shape>(of: S) => ({ k: "record", of }) as const;
export const optional = <S extends Shape>(of: S) => ({ k: "optional", of }) as const;
export const object = <const F extends { readonly [name: string]: Shape }>(fields: F) => ({ k: "object", fields }) as const;

export type Infer<S> = S extends { k: "string" } ? string
  : S extends { k: "number" } ? number
  : S extends { k: "boolean" } ? boolean
  : S extends { k: "literal"; values: readonly (infer V)[] } ? V
  : S extends { k: "nullable"; of: infer O } ? Infer<O> | null
  : S extends { k: "array"; of: infer O } ? Infer<O>[]
  : S extends { k: "record"; of: infer O } ? Record<string, Infer<O>>
  : S extends { k: "object"; fields: infer F } ? Flat<{ -readonly [K in Exclude<keyof F, OptionalKeys<F>>]: Infer<F[K]> } & { -readonly [K in OptionalKeys<F>]?: Infer<F[K]> }>
  : S extends { k: "optional"; of: infer O } ? Infer<O>
  : never;

type OptionalKeys<F> = { [K in keyof F]: F[K] extends { k: "optional" } ? K : never }[keyof F];
type Flat<T> = { [K in keyof T]: T[K] };

/** Where a value departs from a shape, one line per place; empty when it conforms. */
export function departures(shape: Shape, value: unknown, at = "$"): string[] {
  switch (shape.k) {
    case "string":
    case "number":
    case "boolean":
      return typeof value === shape.k ? [] : [`${at}: ${shape.k} expected`];
    case "literal":
      return typeof value === "string" && shape.values.includes(value) ? [] : [`${at}: one of ${shape.values.join(", ")} expected`];
    case "optional":
      return departures(shape.of, value, at);
    case "nullable":
      return value === null ? [] : departures(shape.of, value, at);
    case "array":
      return Array.isArray(value) ? value.flatMap((v, i) => departures(shape.of, v, `${at}[${i}]`)) : [`${at}: array expected`];
    case "record":
      if (!isObject(value)) return [`${at}: object expected`];
      return Object.entries(value).flatMap(([k, v]) => departures(shape.of, v, `${at}.${k}`));
    case "object": {
      if (!isObject(value)) return [`${at}: object expected`];
      const missing = Object.entries(shape.fields).filter(([k, s]) => !(k in value) && s.k !== "optional").map(([k]) => k).map((k) => `${at}.${k}: missing`);
      const extra = Object.keys(value).filter((k) => !(k in shape.fields)).map((k) => `${at}.${k}: not declared`);
      const wrong = Object.entries(shape.fields).filter(([k]) => k in value).flatMap(([k, s]) => departures(s, value[k], `${at}.${k}`));
      return [...missing, ...extra, ...wrong];
    }
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
