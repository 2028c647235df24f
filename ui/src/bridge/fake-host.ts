// A stand-in for the desktop host at the fetch level, for tests.
import type { Fetcher } from './transport';

export interface Received {
  command: string;
  contentType: string | null;
  headers: Headers;
  body: Uint8Array;
}

export type Answerer = (request: Received) => Response | Promise<Response>;

export function fakeHost(answer: Answerer) {
  const received: Received[] = [];
  const fetcher: Fetcher = async (url, init) => {
    if (!url.startsWith('ipc://localhost/')) throw new TypeError(`unexpected address ${url}`);
    const request = new Request(url.replace(/^ipc:/, 'http:'), init);
    const entry: Received = {
      command: new URL(request.url).pathname.slice(1),
      contentType: request.headers.get('Content-Type'),
      headers: request.headers,
      body: new Uint8Array(await request.arrayBuffer()),
    };
    received.push(entry);
    return answer(entry);
  };
  return { fetcher, received, commands: () => received.map((r) => r.command) };
}

export const text = (body: Uint8Array) => new TextDecoder().decode(body);
export const jsonOf = (body: Uint8Array): unknown => JSON.parse(text(body));

export const jsonAnswer = (value: unknown, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json', ...headers } });

export const rawAnswer = (bytes: Uint8Array<ArrayBuffer>, headers: Record<string, string> = {}) =>
  new Response(bytes, { headers: { 'Content-Type': 'application/octet-stream', ...headers } });

export const failure = (status: number, message: string) =>
  new Response(message, { status, headers: { 'Content-Type': 'text/plain' } });
