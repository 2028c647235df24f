// A group invitation opened from its link: the group's name, size and
// description, and joining it. A group the user is in already just opens.
import './people.css';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import type { CoreCall } from '../chats/actions';
import { coreCall } from '../core';
import type { InvitePreview } from '../core/surface.gen';

export interface JoinInviteProps {
  code: string;
  call: CoreCall;
  onOpen: (chatId: string) => void;
}

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));
export const memberCountText = (count: number) => (count === 1 ? '1 member' : `${count} members`);

export function JoinInvite({ code, call, onOpen }: JoinInviteProps) {
  const [preview, setPreview] = useState<InvitePreview | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    setPreview(null);
    setFailure(null);
    call('previewInvite', { code }).then(
      (answer) => {
        if (!live) return;
        const shown = answer as InvitePreview;
        if (shown.known) onOpen(shown.chatId);
        else setPreview(shown);
      },
      (error) => live && setFailure(failureText(error)),
    );
    return () => void (live = false);
  }, [code, call]);

  const join = async () => {
    setBusy(true);
    try {
      onOpen((await call('joinInvite', { code })) as string);
    } catch (error) {
      setFailure(failureText(error));
      setBusy(false);
    }
  };

  return (
    <section className="join-invite" aria-label="Group invitation">
      {preview && (
        <>
          <h2>{preview.title}</h2>
          <p>{memberCountText(preview.memberCount)}</p>
          {preview.about && <p className="people-note">{preview.about}</p>}
          <button type="button" className="primary" disabled={busy} onClick={() => void join()}>
            Join group
          </button>
        </>
      )}
      {failure && <p role="alert">{failure}</p>}
      {!preview && !failure && <div className="screen-waiting" aria-busy="true" />}
    </section>
  );
}

const call = coreCall as unknown as CoreCall;

export function JoinInviteScreen({ code }: { code: string }) {
  const navigate = useNavigate();
  return <JoinInvite code={code} call={call} onOpen={(chatId) => navigate(`/chats/${encodeURIComponent(chatId)}`, { replace: true })} />;
}
