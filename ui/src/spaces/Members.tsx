// A space's members with their roles; admins change roles and remove people
// as the core allows, and add guests, found by address, to chosen channels.
import { useEffect, useState } from 'react';
import { initials } from '../chats/row_text';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import type { Person, SpaceMember, SpaceRole } from '../core';
import type { SpacesApi } from './api';
import { roleChoices } from './rules';
import { guestsAddedText, memberCountText, ROLE_LABELS } from './texts';

type MembersApi = Pick<SpacesApi, 'spaceMembers' | 'setSpaceRole' | 'removeFromSpace'>;

/** The core says whom the user may manage (`canManage`); the roles offered are the page's. */
function MemberRow({ member, onRole, onRemove }: { member: SpaceMember; onRole: (role: SpaceRole) => void; onRemove: () => void }) {
  const manage = member.canManage;
  const choices = manage ? roleChoices(member) : [];
  return (
    <li className="member-row">
      {member.avatarUrl ? (
        <img className="avatar" src={member.avatarUrl} alt="" />
      ) : (
        <span className="avatar" aria-hidden="true">
          {initials(member.name)}
        </span>
      )}
      <span className="member-name">{member.name}</span>
      {choices.length > 0 ? (
        <select aria-label={`Role of ${member.name}`} value={member.role} onChange={(event) => onRole(event.target.value as SpaceRole)}>
          {choices.map((role) => (
            <option key={role} value={role}>
              {ROLE_LABELS[role]}
            </option>
          ))}
        </select>
      ) : (
        <span className="member-role">{member.roleLabel}</span>
      )}
      {manage && (
        <button type="button" className="button link" onClick={onRemove} aria-label={`Remove ${member.name}`}>
          Remove
        </button>
      )}
    </li>
  );
}

export function Members({ spaceId, api }: { spaceId: string; api: MembersApi }) {
  const [members, setMembers] = useState<SpaceMember[] | null>(null);
  const { error, run } = useAction();
  const load = () => run(() => api.spaceMembers(spaceId)).then((got) => got.ok && setMembers(got.value));
  useEffect(() => {
    setMembers(null);
    void load();
  }, [spaceId]);
  const act = async (change: () => Promise<unknown>) => {
    const done = await run(change);
    if (done.ok) await load();
  };
  return (
    <section className="members" aria-label="Members">
      <h1>Members</h1>
      {members && <p className="field-hint">{memberCountText(members.length)}</p>}
      <Failure text={error} />
      <ul>
        {(members ?? []).map((member) => (
          <MemberRow
            key={member.id}
            member={member}
            onRole={(role) => void act(() => api.setSpaceRole(spaceId, member.id, role))}
            onRemove={() => void act(() => api.removeFromSpace(spaceId, member.id))}
          />
        ))}
      </ul>
    </section>
  );
}

/** Finds people by their address, adds the chosen ones as guests of chosen channels, and says how it
 * went. */
export function AddGuests({
  spaceId,
  channels,
  api,
}: {
  spaceId: string;
  channels: ReadonlyArray<{ id: string; title: string }>;
  api: Pick<SpacesApi, 'addGuests' | 'findPeople'>;
}) {
  const [address, setAddress] = useState('');
  const [people, setPeople] = useState<Person[]>([]);
  const [who, setWho] = useState<ReadonlySet<string>>(new Set());
  const [where, setWhere] = useState<ReadonlySet<string>>(new Set());
  const [report, setReport] = useState<string | null>(null);
  const { busy, error, setError, run } = useAction();
  const flip = (set: ReadonlySet<string>, id: string) => {
    const next = new Set(set);
    if (!next.delete(id)) next.add(id);
    return next;
  };
  const find = async () => {
    const found = await run(() => api.findPeople(address.trim()));
    if (!found.ok) return;
    if (found.value.length === 0) return setError('Nobody uses Velna with that address.');
    setPeople((known) => [...known, ...found.value.filter((person) => !known.some((other) => other.id === person.id))]);
    setWho((chosen) => new Set([...chosen, ...found.value.map((person) => person.id)]));
    setAddress('');
  };
  const add = async () => {
    setReport(null);
    const done = await run(() => api.addGuests(spaceId, [...who], [...where]));
    if (done.ok) {
      setReport(guestsAddedText(done.value.added, done.value.skipped));
      setWho(new Set());
    }
  };
  return (
    <section className="add-guests" aria-label="Add guests">
      <h2>Add guests</h2>
      <Form onSubmit={() => void find()}>
        <Field label="Email address" type="email" value={address} onChange={setAddress} />
        <Submit busy={busy}>Find</Submit>
      </Form>
      {people.length > 0 && (
        <fieldset>
          <legend>People</legend>
          {people.map((person) => (
            <label key={person.id}>
              <input type="checkbox" checked={who.has(person.id)} onChange={() => setWho(flip(who, person.id))} /> {person.name}
            </label>
          ))}
        </fieldset>
      )}
      <fieldset>
        <legend>Channels</legend>
        {channels.map((channel) => (
          <label key={channel.id}>
            <input type="checkbox" checked={where.has(channel.id)} onChange={() => setWhere(flip(where, channel.id))} /> #{channel.title}
          </label>
        ))}
      </fieldset>
      <Failure text={error} />
      {report && <p role="status">{report}</p>}
      <button type="button" className="button primary" disabled={busy || who.size === 0 || where.size === 0} onClick={() => void add()}>
        Add guests
      </button>
    </section>
  );
}
