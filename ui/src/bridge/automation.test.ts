import { describe, expect, it } from 'vitest';
import { exposeForAutomation } from './automation';
import type { Bridge } from './transport';

describe('automation hook', () => {
  const hooks = { invoke: (async () => null) as Bridge['invoke'], fetch: (async () => new Response()) as typeof fetch };

  it('exposes the host call when the host set the automation flag', () => {
    const page: Partial<Window> = { __velnaAutomation: true };
    exposeForAutomation(page, hooks);
    expect(page.__velnaBridge).toBe(hooks);
  });

  it.each([undefined, false, 'true', 1])('exposes nothing when the flag is %o', (flag) => {
    const page = { __velnaAutomation: flag } as Partial<Window>;
    exposeForAutomation(page, hooks);
    expect('__velnaBridge' in page).toBe(false);
  });
});
