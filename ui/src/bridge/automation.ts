import type { Bridge } from './transport';

declare global {
  interface Window {
    /** Set by the host, before any page script runs, in builds made for automated testing. */
    __velnaAutomation?: boolean;
    /** The host call and the relay fetch, for WebDriver scripts; present only when `__velnaAutomation` is true. */
    __velnaBridge?: AutomationBridge;
  }
}

export interface AutomationBridge {
  invoke: Bridge['invoke'];
  fetch: typeof fetch;
}

type AutomationTarget = Pick<Window, '__velnaAutomation' | '__velnaBridge'>;

/** Lets test automation call host commands directly; ordinary builds expose nothing. */
export function exposeForAutomation(target: AutomationTarget, hooks: AutomationBridge): void {
  if (target.__velnaAutomation === true) target.__velnaBridge = hooks;
}
