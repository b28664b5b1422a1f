/** The sidecar's address on loopback (HTTP and WebSocket). */
export const SIDECAR_URL = "http://127.0.0.1:9940";
