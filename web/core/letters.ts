/**
 * The first `n` characters of a text, each whole: a character written as two UTF-16 units (an
 * emoji, a rare CJK letter) is never cut in half, which would show as a broken glyph and reach
 * the program as a lone surrogate.
 */
export const firstLetters = (text: string, n: number): string => Array.from(text).slice(0, n).join("");
