// The only way the page talks to the desktop host.
import { createHost } from './commands';
import { createDesktop } from './desktop';
import { createEvents } from './events';
import { createBridge } from './transport';

export { exposeForAutomation } from './automation';
export type { FetchHead, Host, ShareAnchor } from './commands';
export type { Desktop, Theme, ThemePreference } from './desktop';
export type { EventHandler, Events } from './events';
export { NO_ANSWER } from './transport';
export { createRelayFetch } from './relay-fetch';
export {
  createSaveSinks,
  pipeToSink,
  saveFailureMessage,
  suggestedSaveName,
  type PipeOptions,
  type SaveRequest,
  type SaveSink,
  type SaveSinks,
  type SaveTarget,
} from './save-sink';
export { accountPrefix, uploadSpool, type FileSource, type SpoolStore } from './spool-store';
export type { Bridge, Bytes, CallHeaders, Channel } from './transport';

export const bridge = createBridge();
export const host = createHost(bridge);
export const events = createEvents(bridge);
export const desktop = createDesktop(bridge, events);
