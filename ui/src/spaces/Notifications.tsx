// A space's notification choice: all messages, mentions only, or muted for a
// while (muting keeps the mentions setting for when it ends).
import { useState } from 'react';
import { Failure, useAction } from '../screens/sign-in/form';
import { MUTE_CHOICES, notifyChoice, notifySettings, type NotifySettings } from './rules';

export function NotificationChoice({ settings, save, now = new Date() }: { settings: NotifySettings; save: (settings: NotifySettings) => Promise<unknown>; now?: Date }) {
  const current = notifyChoice(settings, now);
  const [mute, setMute] = useState(0);
  const { busy, error, run } = useAction();
  const choose = (next: NotifySettings) => void run(() => save(next));
  // While muted, another length applies at once.
  const changeMute = (index: number) => {
    setMute(index);
    if (current === 'muted') choose({ mutedUntil: MUTE_CHOICES[index].until(new Date()), mentionsOnly: settings.mentionsOnly });
  };
  return (
    <fieldset className="notify-choice" disabled={busy}>
      <legend>Notifications</legend>
      <label>
        <input type="radio" name="notify" checked={current === 'all'} onChange={() => choose(notifySettings('all'))} /> All messages
      </label>
      <label>
        <input type="radio" name="notify" checked={current === 'mentions'} onChange={() => choose(notifySettings('mentions'))} /> Mentions only
      </label>
      <div className="mute-row">
        <label>
          <input type="radio" name="notify" checked={current === 'muted'} onChange={() => choose({ mutedUntil: MUTE_CHOICES[mute].until(new Date()), mentionsOnly: settings.mentionsOnly })} /> Mute
        </label>
        <select aria-label="Mute for" value={mute} onChange={(event) => changeMute(Number(event.target.value))}>
          {MUTE_CHOICES.map((choice, i) => (
            <option key={choice.label} value={i}>
              {choice.label}
            </option>
          ))}
        </select>
      </div>
      <Failure text={error} />
    </fieldset>
  );
}
