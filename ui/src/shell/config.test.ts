import { describe, expect, it } from 'vitest';
import { CONFIG_KEY, DEFAULT_CONFIG, loadConfig } from './config';

function storage(initial?: string) {
  const map = new Map<string, string>(initial === undefined ? [] : [[CONFIG_KEY, initial]]);
  return { map, getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
}

const answer = (body: unknown, status = 200) => async () => new Response(JSON.stringify(body), { status });

describe('build configuration', () => {
  it('waits for the fetch without a stored copy and keeps it, over the defaults', async () => {
    const store = storage();
    const config = await loadConfig(store, answer({ release: '1.2.3', environment: 7, extra: 'x' }));
    expect(config).toEqual({ ...DEFAULT_CONFIG, release: '1.2.3' });
    expect(JSON.parse(store.map.get(CONFIG_KEY)!)).toEqual(config);
  });

  it.each([
    ['a failed fetch', () => Promise.reject(new TypeError('offline'))],
    ['a non-success status', answer({ release: '9' }, 404)],
    ['a body that is not JSON', async () => new Response('<html>')],
  ])('gives the defaults for %s', async (_, fetcher) => {
    await expect(loadConfig(storage(), fetcher)).resolves.toEqual(DEFAULT_CONFIG);
  });

  it('answers the stored copy at once and refreshes it', async () => {
    const store = storage(JSON.stringify({ environment: 'production', release: '1.0.0' }));
    let finish!: (response: Response) => void;
    const config = await loadConfig(store, () => new Promise((resolve) => (finish = resolve)));
    expect(config.release).toBe('1.0.0');
    finish(new Response(JSON.stringify({ environment: 'production', release: '1.0.1' })));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(JSON.parse(store.map.get(CONFIG_KEY)!).release).toBe('1.0.1');
  });
});
