// A chat's members with their roles, and what the user may do there: add
// people, remove a member, leave, make and copy an invite link. Removing and
// leaving ask first.
import '../people/people.css';
import { useEffect, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { coreCall, useSlice } from '../core';
import type { AddedMembers, ChatInfo as ChatInfoRecord, ChatMember, Person } from '../core/surface.gen';
import { useSession } from '../shell/session';
import type { CoreCall } from './actions';
import { INVITE_NOTE, inviteLink, offers, roleText } from './chat-info';

export interface ChatInfoProps {
  chat: ChatInfoRecord;
  me: string;
  origin: string;
  call: CoreCall;
  copy: (text: string) => Promise<void>;
  onLeft: () => void;
}

type Asking = { remove: ChatMember } | { leave: true } | null;

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ChatInfo({ chat, me, origin, call, copy, onLeft }: ChatInfoProps) {
  const offered = offers(chat, me);
  const [asking, setAsking] = useState<Asking>(null);
  const [note, setNote] = useState<string | null>(null);
  const [email, setEmail] = useState('');
  const [link, setLink] = useState<string | null>(null);

  const act = async (work: () => Promise<void>) => {
    setNote(null);
    try {
      await work();
    } catch (error) {
      setNote(failureText(error));
    }
  };

  const add = (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (!address) return;
    void act(async () => {
      const found = (await call('findPeople', { email: address })) as Person[];
      if (found.length === 0) {
        setNote(`No one uses ${address} on Velna.`);
        return;
      }
      const added = (await call('addMembers', { chatId: chat.id, userIds: found.map((person) => person.id) })) as AddedMembers;
      setEmail('');
      if (added.notice) setNote(added.notice);
    });
  };

  const confirm = () => {
    const question = asking;
    setAsking(null);
    if (question && 'remove' in question) {
      void act(async () => void (await call('removeMember', { chatId: chat.id, userId: question.remove.id })));
    } else if (question) {
      void act(async () => {
        await call('leaveChat', { chatId: chat.id });
        onLeft();
      });
    }
  };

  return (
    <section className="chat-info" aria-label="Chat info">
      <h2>{chat.title}</h2>
      <ul className="people-list" aria-label="Members">
        {chat.members.map((member) => (
          <li key={member.id}>
            <span>
              {member.id === me ? 'You' : member.name} <span className="member-role">{roleText(member)}</span>
            </span>
            {offered.remove(member) && (
              <button type="button" onClick={() => setAsking({ remove: member })}>
                Remove
              </button>
            )}
          </li>
        ))}
      </ul>
      {offered.addPeople && (
        <form className="people-find" onSubmit={add}>
          <input type="email" aria-label="Add by email address" placeholder="Email address" value={email} onChange={(event) => setEmail(event.target.value)} />
          <button type="submit">Add</button>
        </form>
      )}
      {offered.inviteLink && (
        <div className="invite-link">
          {link && <input readOnly aria-label="Invite link" value={link} />}
          <p className="people-note">{INVITE_NOTE}</p>
          <button
            type="button"
            onClick={() => void act(async () => setLink(inviteLink(origin, (await call('createInvite', { chatId: chat.id })) as string)))}
          >
            {link ? 'Make a new link' : 'Make invite link'}
          </button>
          {link && (
            <button type="button" onClick={() => void act(() => copy(link))}>
              Copy link
            </button>
          )}
        </div>
      )}
      {offered.leave && (
        <button type="button" className="danger" onClick={() => setAsking({ leave: true })}>
          Leave group
        </button>
      )}
      {asking && (
        <div className="confirm" role="alertdialog" aria-label="Confirm">
          <p>{'remove' in asking ? `Remove ${asking.remove.name} from ${chat.title}?` : `Leave ${chat.title}?`}</p>
          <button type="button" onClick={() => setAsking(null)}>
            Cancel
          </button>
          <button type="button" className="danger" onClick={confirm}>
            {'remove' in asking ? 'Remove' : 'Leave'}
          </button>
        </div>
      )}
      {note && (
        <p className="people-note" role="status">
          {note}
        </p>
      )}
    </section>
  );
}

const call = coreCall as unknown as CoreCall;
const copyText = (text: string) => navigator.clipboard.writeText(text);

/** The chat-info pane of an open chat; leaving shows the chat list. */
export function ChatInfoScreen({ chatId }: { chatId: string }) {
  const view = useSlice('view', chatId);
  const session = useSession();
  const navigate = useNavigate();
  useEffect(() => {
    void coreCall('openChat', { chatId }).catch(() => undefined);
  }, [chatId]);
  if (!view) return <div className="screen-waiting" aria-busy="true" />;
  return (
    <ChatInfo
      chat={view.chat}
      me={session.user?.id ?? ''}
      origin={session.serverOrigin}
      call={call}
      copy={copyText}
      onLeft={() => navigate('/chats')}
    />
  );
}
