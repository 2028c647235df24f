// Admins' links into a space: the open invite link and guest links limited to
// chosen channels, each with copy and revoke. The core makes the links.
import { useEffect, useState } from 'react';
import type { GuestInvite } from '../core';
import { Failure, useAction } from '../screens/sign-in/form';
import type { SpacesApi } from './api';
import { copyText } from './copy';
import { CancelButton, Sheet } from './Sheet';

type InviteApi = Pick<SpacesApi, 'spaceInvite' | 'revokeSpaceInvite' | 'guestInvites' | 'createGuestInvite' | 'revokeGuestInvite'>;

export function LinkRow({ link, label, onRevoke }: { link: string; label: string; onRevoke: () => void }) {
  const [copied, setCopied] = useState(false);
  const copy = () => copyText(link).then(() => setCopied(true), () => setCopied(false));
  return (
    <div className="link-row">
      <input className="link-text" readOnly value={link} aria-label={label} onFocus={(event) => event.target.select()} />
      <button type="button" className="button" onClick={() => void copy()}>
        {copied ? 'Copied' : 'Copy'}
      </button>
      <button type="button" className="button link" onClick={onRevoke}>
        Revoke
      </button>
    </div>
  );
}

export function InviteSheet({
  spaceId,
  channels,
  api,
  onClose,
}: {
  spaceId: string;
  /** The channels a guest link may lead to. */
  channels: ReadonlyArray<{ id: string; title: string }>;
  api: InviteApi;
  onClose: () => void;
}) {
  const [link, setLink] = useState<string | null>(null);
  const [guests, setGuests] = useState<GuestInvite[]>([]);
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const { busy, error, run } = useAction();
  const loadGuests = () => run(() => api.guestInvites(spaceId)).then((got) => got.ok && setGuests(got.value));

  useEffect(() => {
    void run(() => api.spaceInvite(spaceId)).then((got) => got.ok && setLink(got.value.link));
    void loadGuests();
    // Once per space: the sheet keeps its links while open.
  }, [spaceId]);

  const revoke = async () => {
    const revoked = await run(async () => {
      await api.revokeSpaceInvite(spaceId);
      return api.spaceInvite(spaceId);
    });
    if (revoked.ok) setLink(revoked.value.link);
  };
  const toggle = (id: string) =>
    setPicked((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const makeGuestLink = async () => {
    const made = await run(() => api.createGuestInvite(spaceId, [...picked]));
    if (made.ok) {
      setPicked(new Set());
      await loadGuests();
    }
  };
  const revokeGuest = async (code: string) => {
    const revoked = await run(() => api.revokeGuestInvite(spaceId, code));
    if (revoked.ok) await loadGuests();
  };

  return (
    <Sheet title="Invite people" onClose={onClose}>
      <h3>Invite link</h3>
      <p className="sheet-text">Anyone with this link can join the space.</p>
      {link && <LinkRow link={link} label="Invite link" onRevoke={() => void revoke()} />}
      <h3>Guest links</h3>
      <p className="sheet-text">Guests join only the channels you choose.</p>
      {guests.map((guest) => (
        <div key={guest.code} className="guest-link">
          <span className="field-hint">{guest.channels.map((name) => `#${name}`).join(', ')}</span>
          <LinkRow link={guest.link} label="Guest link" onRevoke={() => void revokeGuest(guest.code)} />
        </div>
      ))}
      <fieldset className="channel-picks">
        <legend>Channels for a new guest link</legend>
        {channels.map((channel) => (
          <label key={channel.id}>
            <input type="checkbox" checked={picked.has(channel.id)} onChange={() => toggle(channel.id)} /> #{channel.title}
          </label>
        ))}
      </fieldset>
      <Failure text={error} />
      <div className="sheet-buttons">
        <CancelButton onClose={onClose} label="Done" />
        <button type="button" className="button primary" disabled={busy || picked.size === 0} onClick={() => void makeGuestLink()}>
          Make guest link
        </button>
      </div>
    </Sheet>
  );
}
