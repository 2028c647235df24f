// Loading what a link leads to before acting on it, and the card of a link
// that does not work.
import { useEffect, useState } from 'react';
import { failureText } from '../screens/sign-in/texts';

export type Preview<T> = { state: 'loading' } | { state: 'shown'; preview: T } | { state: 'broken'; reason: string };

/** The preview of `code`, loaded again when the code changes. */
export function usePreview<T>(load: (code: string) => Promise<T>, code: string): Preview<T> {
  const [loaded, setLoaded] = useState<Preview<T>>({ state: 'loading' });
  useEffect(() => {
    let live = true;
    setLoaded({ state: 'loading' });
    load(code).then(
      (preview) => live && setLoaded({ state: 'shown', preview }),
      (failure) => live && setLoaded({ state: 'broken', reason: failureText(failure) }),
    );
    return () => void (live = false);
  }, [load, code]);
  return loaded;
}

/** "This invite does not work" or "This link does not work", with the service's text. */
export function BrokenLink({ title, reason }: { title: string; reason: string }) {
  return (
    <main className="card">
      <h1>{title}</h1>
      <p className="card-text">{reason}</p>
    </main>
  );
}
