// What the front end needs of a key-value store file.
export interface KvStore {
  /** The stored value, undefined when the key is absent. */
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  /** Sets the key and writes the file in one call. */
  setAndSave(key: string, value: unknown): Promise<void>;
  /** Every stored key with its value. */
  entries<T = unknown>(): Promise<[string, T][]>;
  delete(key: string): Promise<boolean | void>;
  /** Writes the store to its file. */
  save(): Promise<void>;
}
