// A registry of named entries with one owner per key. Areas install into
// these at start; a second owner of a key is a wiring fault, refused loudly
// rather than letting the order of installs decide which one survives.

export class NamedRegistry<V> {
  private readonly entries = new Map<string, { owner: string; value: V }>();

  constructor(readonly name: string) {}

  /** Adds an entry; throws when another owner holds the key. Answers the removal. */
  register(key: string, value: V, owner: string): () => void {
    const held = this.entries.get(key);
    if (held) throw new Error(`${this.name}: "${key}" is already registered by ${held.owner}; ${owner} cannot register it too.`);
    const entry = { owner, value };
    this.entries.set(key, entry);
    return () => {
      if (this.entries.get(key) === entry) this.entries.delete(key);
    };
  }

  get(key: string): V | undefined {
    return this.entries.get(key)?.value;
  }

  values(): V[] {
    return [...this.entries.values()].map((e) => e.value);
  }
}
