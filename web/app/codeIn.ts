// The moment the page's code is in: the entry's modules are all fetched, parsed and linked
// before the first of them runs, and this one (which imports nothing) is the first the entry
// imports, so it runs first.
export const codeIn = performance.now();
