// Turns the core's notify slice into what the user notices inside the window:
// message sounds, the "sent" sound, banners and the window title.
import { useEffect, useMemo, useRef } from 'react';
import { useLocation } from 'react-router';
import { useSlice } from '../core';
import { useShowBanner } from '../shell/banner';
import { player as pagePlayer, type Player } from './player';
import { chatShownAt } from './routes';
import { createSoundQueue, incomingSound, soundGate as pageGate, wantsBanner, windowTitle, type Attention, type SoundGate, type SoundQueue } from './rules';
import { createSentWatch } from './sent';

const attentionAt = (pathname: string): Attention => ({ hidden: document.hidden, focused: document.hasFocus(), pathname });

/** The "sent" sound for own messages in the chat on screen. */
function SentSounds({ chatId, me, sounds, soundsOn }: { chatId: string; me: string; sounds: SoundQueue; soundsOn: boolean }) {
  const view = useSlice('view', chatId);
  const watch = useRef(createSentWatch());
  useEffect(() => {
    if (!view || view.chat.id !== chatId) return;
    const sent = watch.current.update(view.messages, me);
    if (sent > 0 && !document.hidden) sounds.due('sent', soundsOn);
  }, [view]);
  return null;
}

export function NotifyWatcher({ player = pagePlayer, gate = pageGate }: { player?: Player; gate?: SoundGate }) {
  const notify = useSlice('notify');
  const session = useSlice('session');
  const { pathname } = useLocation();
  const showBanner = useShowBanner();
  const sounds = useMemo(() => createSoundQueue((name) => player.play(name), gate), [player, gate]);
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
    if (sound) sounds.due(sound, notify.settings.sounds);
    if (wantsBanner(incoming, attention)) {
      showBanner({ id: incoming.messageId, chatId: incoming.chatId, title: incoming.title, body: incoming.body, address: incoming.route });
    }
  }, [incoming?.serial, notify !== undefined]);

  const shown = chatShownAt(pathname);
  const me = session?.user?.id;
  return shown && me ? <SentSounds key={shown} chatId={shown} me={me} sounds={sounds} soundsOn={notify?.settings.sounds ?? true} /> : null;
}
