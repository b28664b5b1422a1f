// PLACEHOLDER until the account client lands on main.
export interface User {
  id?: string; handle?: string | null; email?: string | null; role?: string | null; emailVerified?: boolean;
  createdAt?: number | string; googleLinked?: boolean; hasPassword?: boolean; [more: string]: unknown;
}
export interface LoginFields { email: string; password: string }
export interface RegisterFields { email: string; password: string; handle: string }
export interface PasswordChange { currentPassword?: string; newPassword: string }
export declare function changeHandle(handle: string): Promise<User>;
export declare function changePassword(change: PasswordChange): Promise<void>;
export declare function requestPasswordReset(email: string): Promise<void>;
export declare function sendVerification(): Promise<void>;
export declare function exchangeGooglePickup(pickupCode: string): Promise<User>;
export declare function googleStartUrl(loopback: string): string;
