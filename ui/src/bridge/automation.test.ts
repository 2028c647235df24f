import { describe, expect, it } from 'vitest';
import { exposeForAutomation } from './automation';
import type { Bridge } from './transport';

describe('automation hook', () => {
  const invoke: Bridge['invoke'] = async () => null;

  it('exposes the host call when the host set the automation flag', () => {
    const page: Partial<Window> = { __velnaAutomation: true };
    exposeForAutomation(page, invoke);
    expect(page.__velnaBridge).toEqual({ invoke });
    expect(page.__velnaBridge?.invoke).toBe(invoke);
  });

  it.each([undefined, false, 'true', 1])('exposes nothing when the flag is %o', (flag) => {
    const page = { __velnaAutomation: flag } as Partial<Window>;
    exposeForAutomation(page, invoke);
    expect('__velnaBridge' in page).toBe(false);
  });
});
