import type { Bridge } from './transport';

declare global {
  interface Window {
    /** Set by the host, before any page script runs, in builds made for automated testing. */
    __velnaAutomation?: boolean;
    /** The host call, for WebDriver scripts; present only when `__velnaAutomation` is true. */
    __velnaBridge?: { invoke: Bridge['invoke'] };
  }
}

type AutomationTarget = Pick<Window, '__velnaAutomation' | '__velnaBridge'>;

/** Lets test automation call host commands directly; ordinary builds expose nothing. */
export function exposeForAutomation(target: AutomationTarget, invoke: Bridge['invoke']): void {
  if (target.__velnaAutomation === true) target.__velnaBridge = { invoke };
}
