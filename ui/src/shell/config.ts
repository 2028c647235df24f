// The build configuration from "/config.json": the last copy is kept in local
// storage so that a start never waits for it twice.

export interface BuildConfig {
  environment: string;
  release: string;
  errorReportAddress: string;
}

export const CONFIG_KEY = 'velna:config';
export const DEFAULT_CONFIG: BuildConfig = { environment: 'dev', release: 'dev', errorReportAddress: '' };

/** The known fields of `value` that are texts, over the defaults. */
function merged(value: unknown): BuildConfig {
  const config = { ...DEFAULT_CONFIG };
  if (value === null || typeof value !== 'object') return config;
  for (const field of Object.keys(config) as Array<keyof BuildConfig>) {
    const given = (value as Record<string, unknown>)[field];
    if (typeof given === 'string') config[field] = given;
  }
  return config;
}

function readStored(storage: Pick<Storage, 'getItem'>): BuildConfig | null {
  try {
    const text = storage.getItem(CONFIG_KEY);
    return text === null ? null : merged(JSON.parse(text));
  } catch {
    return null;
  }
}

/** A stored copy answers at once and the fetch only refreshes it; without one the answer waits
 * for the fetch, and a failed fetch gives the defaults. */
export async function loadConfig(
  storage: Pick<Storage, 'getItem' | 'setItem'>,
  fetcher: (url: string, init: RequestInit) => Promise<Response> = (url, init) => fetch(url, init),
): Promise<BuildConfig> {
  const refreshed = (async () => {
    const response = await fetcher('/config.json', { cache: 'no-store' });
    if (!response.ok) throw new Error(`status ${response.status}`);
    const config = merged(await response.json());
    try {
      storage.setItem(CONFIG_KEY, JSON.stringify(config));
    } catch {
      // Storage can be full or disabled; the fetched copy still serves this start.
    }
    return config;
  })();
  const stored = readStored(storage);
  if (stored) {
    refreshed.catch(() => {});
    return stored;
  }
  return refreshed.catch(() => DEFAULT_CONFIG);
}
