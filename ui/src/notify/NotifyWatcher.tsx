// Turns the core's notify slice into what the user notices inside the window:
// message sounds, the "sent" sound, banners and the window title.
import { useEffect, useRef } from 'react';
import { useLocation } from 'react-router';
import { useSlice } from '../core';
import { useShowBanner } from '../shell/banner';
import { player as pagePlayer, type Player } from './player';
import { chatShownAt } from './routes';
import { incomingSound, soundGate as pageGate, wantsBanner, windowTitle, type Attention, type SoundGate } from './rules';
import { createSentWatch } from './sent';

const attentionAt = (pathname: string): Attention => ({ hidden: document.hidden, focused: document.hasFocus(), pathname });

/** The "sent" sound for own messages in the chat on screen. */
function SentSounds({ chatId, me, player, gate, soundsOn }: { chatId: string; me: string; player: Player; gate: SoundGate; soundsOn: boolean }) {
  const view = useSlice('view', chatId);
  const watch = useRef(createSentWatch());
  useEffect(() => {
    if (!view || view.chat.id !== chatId) return;
    const sent = watch.current.update(view.messages, me);
    if (sent > 0 && !document.hidden && gate.allow(soundsOn)) player.play('sent');
  }, [view]);
  return null;
}

export function NotifyWatcher({ player = pagePlayer, gate = pageGate }: { player?: Player; gate?: SoundGate }) {
  const notify = useSlice('notify');
  const session = useSlice('session');
  const { pathname } = useLocation();
  const showBanner = useShowBanner();
  // The serial of the last incoming message handled; what existed when watching began is not news.
  const lastSerial = useRef<number | null>(null);
  const where = useRef(pathname);
  where.current = pathname;

  useEffect(() => player.unlockOn(window), [player]);

  const count = notify?.titleCount ?? 0;
  useEffect(() => {
    document.title = windowTitle(count);
  }, [count]);
  useEffect(() => () => void (document.title = windowTitle(0)), []);

  const incoming = notify?.incoming ?? null;
  useEffect(() => {
    if (!notify) return;
    const serial = incoming?.serial ?? -1;
    const first = lastSerial.current === null;
    const fresh = !first && serial > lastSerial.current!;
    lastSerial.current = Math.max(lastSerial.current ?? -1, serial);
    if (!fresh || !incoming) return;
    const attention = attentionAt(where.current);
    const sound = incomingSound(incoming, attention);
    if (sound && gate.allow(notify.settings.sounds)) player.play(sound);
    if (wantsBanner(incoming, attention)) {
      showBanner({ id: incoming.messageId, chatId: incoming.chatId, title: incoming.title, body: incoming.body, address: incoming.route });
    }
  }, [incoming?.serial, notify !== undefined]);

  const shown = chatShownAt(pathname);
  const me = session?.user?.id;
  return shown && me ? <SentSounds key={shown} chatId={shown} me={me} player={player} gate={gate} soundsOn={notify?.settings.sounds ?? true} /> : null;
}
