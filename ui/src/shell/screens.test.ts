import { describe, expect, it, vi } from 'vitest';
import { prefetchScreens } from './screens';

describe('screen prefetch', () => {
  it('waits for the idle notification, at most 4000 ms', () => {
    const requestIdleCallback = vi.fn();
    const setTimeout = vi.fn();
    prefetchScreens({ requestIdleCallback, setTimeout });
    expect(requestIdleCallback).toHaveBeenCalledWith(expect.any(Function), { timeout: 4000 });
    expect(setTimeout).not.toHaveBeenCalled();
  });

  it('waits 1500 ms where there is no idle notification', () => {
    const setTimeout = vi.fn();
    prefetchScreens({ setTimeout });
    expect(setTimeout).toHaveBeenCalledWith(expect.any(Function), 1500);
  });
});
