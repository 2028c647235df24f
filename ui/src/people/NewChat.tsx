// Starting a chat: the people of the user's chats to pick from, anyone else
// found by the address they signed up with; one person makes a direct chat,
// several a group.
import './people.css';
import { useEffect, useState, type FormEvent } from 'react';
import type { CoreCall } from '../chats/actions';
import type { Person } from '../core/surface.gen';
import { startCall, TITLE_LIMIT, withPeople } from './new-chat';

export interface NewChatProps {
  call: CoreCall;
  onStarted: (chatId: string) => void;
  onCancel: () => void;
}

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function NewChat({ call, onStarted, onCancel }: NewChatProps) {
  const [people, setPeople] = useState<Person[]>([]);
  const [chosen, setChosen] = useState<Person[]>([]);
  const [email, setEmail] = useState('');
  const [title, setTitle] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    call('knownPeople', {}).then((known) => live && setPeople((shown) => withPeople(known as Person[], shown)), () => undefined);
    return () => void (live = false);
  }, [call]);

  const isChosen = (person: Person) => chosen.some((each) => each.id === person.id);
  const toggle = (person: Person) =>
    setChosen((now) => (now.some((each) => each.id === person.id) ? now.filter((each) => each.id !== person.id) : [...now, person]));

  const find = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (!address) return;
    setNote(null);
    try {
      const found = (await call('findPeople', { email: address })) as Person[];
      if (found.length === 0) {
        setNote(`No one uses ${address} on Velna.`);
        return;
      }
      setPeople((now) => withPeople(now, found));
      setChosen((now) => withPeople(now, found));
      setEmail('');
    } catch (error) {
      setNote(failureText(error));
    }
  };

  const start = async () => {
    const request = startCall(chosen, title);
    if (!request) return;
    setBusy(true);
    try {
      onStarted((await call(request.op, request.args)) as string);
    } catch (error) {
      setNote(failureText(error));
      setBusy(false);
    }
  };

  return (
    <section className="new-chat" aria-label="New chat">
      <h2>New chat</h2>
      <form className="people-find" onSubmit={find}>
        <input type="email" aria-label="Email address" placeholder="Email address" value={email} onChange={(event) => setEmail(event.target.value)} />
        <button type="submit">Find</button>
      </form>
      {note && <p className="people-note" role="status">{note}</p>}
      <ul className="people-list">
        {people.map((person) => (
          <li key={person.id}>
            <label>
              <input type="checkbox" checked={isChosen(person)} onChange={() => toggle(person)} />
              {person.name}
            </label>
          </li>
        ))}
      </ul>
      {chosen.length > 1 && (
        <input
          className="group-title"
          aria-label="Group name"
          placeholder={chosen.map((person) => person.name).join(', ')}
          maxLength={TITLE_LIMIT}
          value={title}
          onChange={(event) => setTitle(event.target.value)}
        />
      )}
      <div className="people-actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={chosen.length === 0 || busy} onClick={() => void start()}>
          {chosen.length > 1 ? 'Start group' : 'Start chat'}
        </button>
      </div>
    </section>
  );
}
