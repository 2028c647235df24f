// The host commands: one table of names and payload shapes, from which the typed
// wrappers are made. Adding a command here is all it takes to call it.
import type { Bridge, Bytes } from './transport';

/** A command with named JSON arguments. The type parameters carry the argument and answer
 * shapes for the compiler; only `payload` exists at run time. */
interface JsonCommand<Args extends object, Answer> {
  readonly payload: 'json';
  readonly shape?: (args: Args) => Answer;
}

/** A command whose payload is raw bytes, described by "x-velna-" request headers. */
interface RawCommand<Header extends `x-velna-${string}`, Answer> {
  readonly payload: 'raw';
  readonly shape?: (headers: Record<Header, string | number>) => Answer;
}

type NoArgs = Record<string, never>;

const json = <Args extends object, Answer>(): JsonCommand<Args, Answer> => ({ payload: 'json' });
const raw = <Header extends `x-velna-${string}`, Answer>(): RawCommand<Header, Answer> => ({ payload: 'raw' });

/** The relay's response head, the answer of `api_fetch`. */
export interface FetchHead {
  status: number;
  statusText: string;
  /** In the order received, names in lower case. */
  headers: [string, string][];
  /** The final address after redirects. */
  url: string;
}

export interface ShareAnchor {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const hostCommands = {
  secret_get: json<{ key: string }, string | null>(),
  secret_set: json<{ key: string; value: string }, null>(),
  secret_delete: json<{ key: string }, null>(),
  connect_sources: json<NoArgs, string[]>(),
  autostart_get: json<NoArgs, boolean>(),
  autostart_set: json<{ on: boolean }, null>(),
  set_unread: json<{ count: number }, null>(),
  ring: json<{ title: string; body: string }, null>(),
  stop_ring: json<NoArgs, null>(),
  set_in_call: json<{ inCall: boolean }, null>(),
  share: json<{ text: string; url: string | null; title: string | null; anchor: ShareAnchor | null }, boolean>(),
  // The header holds the percent-encoded request description; the payload is the request body.
  api_fetch: raw<'x-velna-fetch', FetchHead>(),
  api_fetch_cancel: json<{ id: number }, null>(),
  // Answers null when the user cancelled the save dialog.
  save_begin: json<{ name: string }, string | null>(),
  save_write: raw<'x-velna-save' | 'x-velna-offset', null>(),
  save_finish: json<{ id: string; size: number }, null>(),
  save_abort: json<{ id: string }, null>(),
  spool_write: raw<'x-velna-id' | 'x-velna-offset', null>(),
  spool_size: json<{ id: string }, number | null>(),
  // `end` is exclusive.
  spool_read: json<{ id: string; start: number; end: number }, ArrayBuffer>(),
  spool_delete: json<{ id: string }, null>(),
  spool_ids: json<NoArgs, string[]>(),
};

export type HostCommands = typeof hostCommands;
export type HostCommandName = keyof HostCommands;

type Wrapper<C> =
  C extends JsonCommand<infer Args, infer Answer>
    ? {} extends Args
      ? (args?: Args) => Promise<Answer>
      : (args: Args) => Promise<Answer>
    : C extends RawCommand<infer Header, infer Answer>
      ? (bytes: Bytes, headers: Record<Header, string | number>) => Promise<Answer>
      : never;

/** One typed function per host command, named exactly as the command. */
export type Host = { readonly [Name in HostCommandName]: Wrapper<HostCommands[Name]> };

export function createHost(bridge: Pick<Bridge, 'invoke'>): Host {
  const host: Record<string, unknown> = {};
  for (const [name, command] of Object.entries(hostCommands)) {
    host[name] =
      command.payload === 'raw'
        ? (bytes: Bytes, headers: Record<string, string | number>) => bridge.invoke(name, bytes, headers)
        : (args?: object) => bridge.invoke(name, args);
  }
  return host as Host;
}
