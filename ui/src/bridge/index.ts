// The only way the page talks to the desktop host.
import { createHost } from './commands';
import { createBridge } from './transport';

export { exposeForAutomation } from './automation';
export type { FetchHead, Host, MediaStreamArgs, ShareAnchor } from './commands';
export { NO_ANSWER } from './transport';
export type { Bridge, Bytes, CallHeaders, Channel } from './transport';

export const bridge = createBridge();
export const host = createHost(bridge);
