// The server address check: https anywhere, http only to the machine itself
// (and the emulator's address for it).
const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '10.0.2.2']);

/** The origin of `text`, or null when it is not an address Velna may use. */
export function checkOrigin(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.protocol === 'https:' || (url.protocol === 'http:' && LOCAL_HOSTS.has(url.hostname))) return url.origin;
  return null;
}
