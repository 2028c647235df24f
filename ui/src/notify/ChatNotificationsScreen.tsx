// A chat's own notification settings, on all the user's devices: mute, mentions only, tones.
import { useEffect, useState } from 'react';
import { coreCall, useSlice, type ChatNotifications, type Operations } from '../core';
import { Failure, useAction } from '../screens/sign-in/form';
import { NotificationChoice } from '../spaces/Notifications';
import { TonePicker } from './TonePicker';
import './notify.css';
import { DEFAULT_TONE, MESSAGE_TONES, messageToneRecipe, RINGTONES, ringtoneRecipe, type Tone } from './tones';

type Change = Omit<Operations['setChatNotifications']['args'], 'chatId'>;
const UNCHANGED: Change = { mutedUntil: null, unmute: null, mentionsOnly: null, messageTone: null, ringtone: null, followSpace: null };
export const FOLLOW_SPACE = "Follow the space's notification setting";

// A chat's default tone is no tone of its own: it follows the device's.
const DEVICE_TONE = DEFAULT_TONE;
const ownTones = (tones: Tone[]) => tones.filter((tone) => tone.id !== DEVICE_TONE);

export function ChatNotificationsScreen({ chatId }: { chatId: string }) {
  const row = useSlice('chatList')?.find((chat) => chat.id === chatId);
  const device = useSlice('notify')?.settings;
  const [settings, setSettings] = useState<ChatNotifications | null>(null);
  const load = useAction();
  const save = useAction();

  useEffect(() => {
    setSettings(null);
    void load.run(() => coreCall('chatNotifications', { chatId })).then((answer) => answer.ok && setSettings(answer.value));
  }, [chatId]);

  if (load.error) return <Failure text={load.error} />;
  if (!settings || !device) return <div className="screen-waiting" aria-busy="true" />;

  const change = async (patch: Partial<Change>, next: Partial<ChatNotifications>) => {
    const answer = await save.run(() => coreCall('setChatNotifications', { chatId, ...UNCHANGED, ...patch }));
    if (answer.ok) setSettings((old) => old && { ...old, ...next });
  };
  const deviceLabel = (tones: Tone[], id: string) => `This device's (${tones.find((tone) => tone.id === id)?.label ?? 'Velna'})`;
  const rings = row?.kind === 'direct' || row?.kind === 'group';

  return (
    <main className="settings-page">
      <h1>{row?.title ?? 'Chat'}</h1>
      <p className="settings-hint">These settings apply on all your devices.</p>
      <section className="settings-section" aria-label="Chat notifications">
        {typeof settings.followsSpace === 'boolean' && (
          <label className="settings-switch">
            <input
              type="checkbox"
              role="switch"
              checked={settings.followsSpace}
              disabled={save.busy}
              onChange={(event) => void change({ followSpace: event.target.checked }, { followsSpace: event.target.checked })}
            />
            {FOLLOW_SPACE}
          </label>
        )}
        {settings.followsSpace !== true && (
          <NotificationChoice
            settings={{ mutedUntil: settings.mutedUntil, mentionsOnly: settings.mentionsOnly }}
            save={(next) =>
              change(next.mutedUntil ? { mutedUntil: next.mutedUntil, mentionsOnly: next.mentionsOnly } : { unmute: true, mentionsOnly: next.mentionsOnly }, next)
            }
          />
        )}
        <TonePicker
          label="Message tone"
          tones={ownTones(MESSAGE_TONES)}
          value={settings.messageTone ?? DEVICE_TONE}
          inherit={{ value: DEVICE_TONE, label: deviceLabel(MESSAGE_TONES, device.messageTone) }}
          recipe={(id) => messageToneRecipe(id === DEVICE_TONE ? device.messageTone : id)}
          disabled={save.busy}
          onChange={(id) => void change({ messageTone: id }, { messageTone: id === DEVICE_TONE ? null : id })}
        />
        {rings && (
          <TonePicker
            label="Ringtone"
            tones={ownTones(RINGTONES)}
            value={settings.ringtone ?? DEVICE_TONE}
            inherit={{ value: DEVICE_TONE, label: deviceLabel(RINGTONES, device.ringTone) }}
            recipe={(id) => ringtoneRecipe(id === DEVICE_TONE ? device.ringTone : id)}
            ringtone
            disabled={save.busy}
            onChange={(id) => void change({ ringtone: id }, { ringtone: id === DEVICE_TONE ? null : id })}
          />
        )}
        <Failure text={save.error} />
      </section>
    </main>
  );
}
