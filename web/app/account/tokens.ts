// PLACEHOLDER until the account client lands on main.
export interface Tokens { accessToken: string; refreshToken: string }
export declare function readTokens(): Promise<Tokens | null>;
