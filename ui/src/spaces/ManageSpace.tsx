// A space's settings: for admins its name and about, apps and workflows; for
// everyone the user's notifications and leaving (deleting, for the owner).
import { useState, type ReactNode } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import { Notice } from '../shell/status-screens';
import type { SpaceRow } from '../core';
import type { SpacesApi } from './api';
import { NotificationChoice } from './Notifications';
import { deleteConfirmed, spaceFormProblem, SPACE_ABOUT_LIMIT, SPACE_NAME_LIMIT } from './rules';
import { Switch } from './Sheet';
import { ONLY_ADMINS_MANAGE } from './texts';

export type ManagedSpace = Pick<SpaceRow, 'id' | 'name' | 'about' | 'avatarUrl' | 'apps' | 'mutedUntil' | 'mentionsOnly' | 'rights'>;

export const APPS = [
  { id: 'ostrune', name: 'Ostrune' },
  { id: 'tamsel', name: 'Tamsel' },
  { id: 'lirrup', name: 'Lirrup' },
] as const;

type ManageApi = Pick<SpacesApi, 'updateSpace' | 'updateSpaceApps' | 'setSpaceNotifications' | 'leaveSpace'> & {
  setSpacePhoto(spaceId: string, file: File): Promise<unknown>;
  removeSpacePhoto(spaceId: string): Promise<unknown>;
};

function Photo({ space, api }: { space: ManagedSpace; api: ManageApi }) {
  const { busy, error, run } = useAction();
  return (
    <section className="manage-section" aria-label="Photo">
      <h2>Photo</h2>
      {space.avatarUrl ? <img className="space-photo" src={space.avatarUrl} alt="" width={64} height={64} /> : <p className="field-hint">No photo yet.</p>}
      <label className="button">
        Choose photo…
        <input
          type="file"
          accept="image/*"
          hidden
          disabled={busy}
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = '';
            if (file) void run(() => api.setSpacePhoto(space.id, file));
          }}
        />
      </label>
      {space.avatarUrl && (
        <button type="button" className="button" disabled={busy} onClick={() => void run(() => api.removeSpacePhoto(space.id))}>
          Remove photo
        </button>
      )}
      <Failure text={error} />
    </section>
  );
}

function Details({ space, api }: { space: ManagedSpace; api: ManageApi }) {
  const [name, setName] = useState(space.name);
  const [about, setAbout] = useState(space.about);
  const [saved, setSaved] = useState(false);
  const { busy, error, setError, run } = useAction();
  const save = async () => {
    setSaved(false);
    const problem = spaceFormProblem(name, about);
    if (problem) return setError(problem);
    const done = await run(() => api.updateSpace(space.id, name.trim(), about.trim()));
    setSaved(done.ok);
  };
  return (
    <section className="manage-section" aria-label="Details">
      <Form onSubmit={() => void save()}>
        <Field label="Name" value={name} onChange={setName} maxLength={SPACE_NAME_LIMIT} />
        <Field label="About" value={about} onChange={setAbout} maxLength={SPACE_ABOUT_LIMIT} />
        <Failure text={error} />
        {saved && <p role="status">Saved.</p>}
        <Submit busy={busy}>Save</Submit>
      </Form>
    </section>
  );
}

function Apps({ space, api }: { space: ManagedSpace; api: ManageApi }) {
  const { error, run } = useAction();
  return (
    <section className="manage-section" aria-label="Apps">
      <h2>Apps</h2>
      {APPS.map((app) => (
        <Switch key={app.id} label={app.name} on={space.apps[app.id] !== false} onChange={(on) => void run(() => api.updateSpaceApps(space.id, { [app.id]: on }))} />
      ))}
      <Failure text={error} />
    </section>
  );
}

function LeaveOrDelete({ space, api, onLeft }: { space: ManagedSpace; api: ManageApi; onLeft: () => void }) {
  const [typed, setTyped] = useState('');
  const { busy, error, run } = useAction();
  const leave = async (remove: boolean) => {
    const left = await run(() => api.leaveSpace(space.id, remove));
    if (left.ok) onLeft();
  };
  return (
    <section className="manage-section" aria-label="Leave">
      <button type="button" className="button" disabled={busy} onClick={() => void leave(false)}>
        Leave space
      </button>
      {space.rights.deleteSpace && (
        <>
          <p className="field-hint">To delete the space and every channel in it, type its name.</p>
          <Field label="Space name" value={typed} onChange={setTyped} />
          <button type="button" className="button danger" disabled={busy || !deleteConfirmed(typed, space.name)} onClick={() => void leave(true)}>
            Delete space
          </button>
        </>
      )}
      <Failure text={error} />
    </section>
  );
}

export function ManageSpace({ space, api, workflows, onLeft }: { space: ManagedSpace; api: ManageApi; workflows?: ReactNode; onLeft: () => void }) {
  const personal = (
    <>
      <section className="manage-section">
        <NotificationChoice settings={space} save={(settings) => api.setSpaceNotifications(space.id, settings)} />
      </section>
      <LeaveOrDelete space={space} api={api} onLeft={onLeft} />
    </>
  );
  if (!space.rights.manage) {
    return (
      <div className="manage-space">
        <Notice title={ONLY_ADMINS_MANAGE} />
        {personal}
      </div>
    );
  }
  return (
    <div className="manage-space">
      <h1>Space settings</h1>
      <Details key={space.id} space={space} api={api} />
      <Photo space={space} api={api} />
      <Apps space={space} api={api} />
      {workflows}
      {personal}
    </div>
  );
}
