// Settings: notifications and sounds of this device, quiet hours, and the way to each chat's own.
import { coreCall, useSlice, type NotifySettings, type Operations } from '../core';
import { Failure, useAction } from '../screens/sign-in/form';
import { AppLink } from '../shell/links';
import { QuietHoursEditor } from './QuietHoursEditor';
import { TonePicker } from './TonePicker';
import './notify.css';
import { MESSAGE_TONES, messageToneRecipe, RINGTONES, ringtoneRecipe } from './tones';

type Change = Partial<Operations['setNotifySettings']['args']>;
const UNCHANGED = { text: null, sounds: null, messageTone: null, ringTone: null };

export function NotificationSettingsScreen() {
  const notify = useSlice('notify');
  const chats = useSlice('chatList');
  const { busy, error, run } = useAction();
  if (!notify) return <div className="screen-waiting" aria-busy="true" />;
  const settings: NotifySettings = notify.settings;
  const change = (patch: Change) => void run(() => coreCall('setNotifySettings', { ...UNCHANGED, ...patch }));

  return (
    <main className="settings-page">
      <h1>Notifications and sounds</h1>
      <section className="settings-section" aria-label="Notifications">
        <label className="settings-row">
          <input type="checkbox" checked={settings.text} disabled={busy} onChange={(event) => change({ text: event.target.checked })} />
          Show message text in notifications
        </label>
        <label className="settings-row">
          <input type="checkbox" checked={settings.sounds} disabled={busy} onChange={(event) => change({ sounds: event.target.checked })} />
          Message sounds
        </label>
        <TonePicker label="Message tone" tones={MESSAGE_TONES} value={settings.messageTone} recipe={messageToneRecipe} disabled={busy} onChange={(messageTone) => change({ messageTone })} />
        <TonePicker label="Ringtone" tones={RINGTONES} value={settings.ringTone} recipe={ringtoneRecipe} ringtone disabled={busy} onChange={(ringTone) => change({ ringTone })} />
        <Failure text={error} />
      </section>
      <QuietHoursEditor saved={notify.quietHours} />
      {chats && chats.length > 0 && (
        <section className="settings-section" aria-label="Chats">
          <h2>Chats</h2>
          <ul className="settings-chats">
            {chats.map((chat) => (
              <li key={chat.id}>
                <AppLink to={`/chats/${encodeURIComponent(chat.id)}/notifications`}>{chat.title}</AppLink>
                {chat.muted && <span className="settings-hint"> Muted</span>}
              </li>
            ))}
          </ul>
        </section>
      )}
    </main>
  );
}
