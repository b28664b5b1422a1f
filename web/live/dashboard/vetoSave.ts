// What a veto write needs of the bracket engine: a result can move a tournament's bracket on,
// so the write goes through the bracket queue. The engine is large and the dashboard's first
// paint has no use for it; the screen fetches this module once an active match shows.
export { saveMatch } from "../../data/brackets/queue";
export { BracketRefusal } from "../../data/brackets/sync";
