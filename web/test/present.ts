// Guards for tests that index into what the code under test returned. A missing item fails
// the test with what was expected, instead of a TypeError a few lines further on.

export function at<T>(list: readonly T[], index: number, what = "item"): T {
  const item = list[index];
  if (item === undefined) {
    throw new Error(`expected ${what} ${index}, but there are ${list.length}`);
  }
  return item;
}

export function present<T>(value: T | null | undefined, what: string): T {
  if (value === undefined || value === null) {
    throw new Error(`expected ${what}, got ${String(value)}`);
  }
  return value;
}
