// Quiet hours: when the service holds back message notifications.
import { useEffect, useState } from 'react';
import { coreCall, type QuietHours } from '../core';
import { Failure, useAction } from '../screens/sign-in/form';
import { clockMinutes, clockText, DAY_NAMES, DEFAULT_QUIET_HOURS, deviceZone, quietHoursText, withDay } from './quiet-hours';

export function QuietHoursEditor({ saved }: { saved: QuietHours | null }) {
  const [on, setOn] = useState(saved !== null);
  const [draft, setDraft] = useState<QuietHours>(saved ?? DEFAULT_QUIET_HOURS);
  const { busy, error, run } = useAction();
  useEffect(() => {
    setOn(saved !== null);
    setDraft(saved ?? DEFAULT_QUIET_HOURS);
  }, [saved]);

  const change = (patch: Partial<QuietHours>) => setDraft((old) => ({ ...old, ...patch }));
  const time = (field: 'start' | 'end') => (text: string) => {
    const minutes = clockMinutes(text);
    if (minutes !== null) change({ [field]: minutes });
  };
  const turn = (value: boolean) => {
    setOn(value);
    if (!value && saved) void run(() => coreCall('clearQuietHours', {}));
  };
  const save = () => {
    const { start, end, days, mentions } = draft;
    // The zone is the device's as it is now, whatever was saved before.
    void run(() => coreCall('setQuietHours', { start, end, days, mentions, tz: deviceZone() }));
  };

  return (
    <section className="settings-section" aria-label="Quiet hours">
      <h2>Quiet hours</h2>
      <label className="settings-row">
        <input type="checkbox" checked={on} disabled={busy} onChange={(event) => turn(event.target.checked)} />
        Quiet hours
      </label>
      {on && (
        <fieldset className="quiet-hours" disabled={busy}>
          <p className="settings-hint">{quietHoursText(draft)}</p>
          <div className="quiet-times">
            <label className="field">
              <span className="field-label">From</span>
              <input type="time" value={clockText(draft.start)} onChange={(event) => time('start')(event.target.value)} />
            </label>
            <label className="field">
              <span className="field-label">To</span>
              <input type="time" value={clockText(draft.end)} onChange={(event) => time('end')(event.target.value)} />
            </label>
          </div>
          <div className="quiet-days" role="group" aria-label="Days">
            {DAY_NAMES.map((name, day) => (
              <label key={name} title={name}>
                <input
                  type="checkbox"
                  aria-label={name}
                  checked={(draft.days & (1 << day)) !== 0}
                  onChange={(event) => change({ days: withDay(draft.days, day, event.target.checked) })}
                />
                {name.slice(0, 3)}
              </label>
            ))}
          </div>
          <label className="settings-row">
            <input type="checkbox" checked={draft.mentions} onChange={(event) => change({ mentions: event.target.checked })} />
            Mentions still notify
          </label>
          {draft.days === 0 && <p className="settings-hint">Choose at least one day.</p>}
          <button type="button" className="button primary" disabled={draft.days === 0} onClick={save}>
            Save quiet hours
          </button>
        </fieldset>
      )}
      <Failure text={error} />
    </section>
  );
}
