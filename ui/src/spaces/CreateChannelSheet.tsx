// The sheet that makes a channel: its name as it will look, a topic, and the
// switches the user's rights allow.
import { useEffect, useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import { channelRequest, channelSwitchesLocked, type ChannelForm } from './rules';
import { CancelButton, Sheet, Switch } from './Sheet';

/** The name as the core will make it, following the typing; the last answer for the last name wins. */
function useNamePreview(name: string, preview: (name: string) => Promise<string>): string {
  const [shown, setShown] = useState('');
  useEffect(() => {
    let live = true;
    preview(name).then(
      (text) => live && setShown(text),
      () => live && setShown(''),
    );
    return () => void (live = false);
  }, [name, preview]);
  return shown;
}

export function CreateChannelSheet({
  admin,
  create,
  preview,
  onCreated,
  onClose,
}: {
  /** Only space admins make announcement or everyone-joins channels. */
  admin: boolean;
  create: (channel: ChannelForm) => Promise<string>;
  preview: (name: string) => Promise<string>;
  onCreated: (chatId: string) => void;
  onClose: () => void;
}) {
  const [form, setForm] = useState<ChannelForm>({ name: '', topic: '', private: false, announcement: false, everyone: false });
  const { busy, error, setError, run } = useAction();
  const change = (patch: Partial<ChannelForm>) => setForm((current) => ({ ...current, ...patch }));
  const shown = useNamePreview(form.name, preview);
  const locked = channelSwitchesLocked(form);
  const submit = async () => {
    if (form.name.trim() === '') return setError('Give the channel a name.');
    const made = await run(() => create(channelRequest(form)));
    if (made.ok) onCreated(made.value);
  };
  return (
    <Sheet title="New channel" onClose={onClose}>
      <Form onSubmit={() => void submit()}>
        <Field label="Name" value={form.name} onChange={(name) => change({ name })} maxLength={80} autoFocus />
        <p className="channel-preview" aria-live="polite">
          {shown && `#${shown}`}
        </p>
        <Field label="Topic" value={form.topic} onChange={(topic) => change({ topic })} hint="Optional" />
        <Switch label="Private" hint="Only people added to it see it." on={form.private} locked={locked.private} onChange={(on) => change({ private: on })} />
        {admin && <Switch label="Only admins post" hint="Members react and reply in threads." on={form.announcement} onChange={(on) => change({ announcement: on })} />}
        {admin && <Switch label="Everyone joins" hint="Everyone in the space is in it." on={form.everyone} locked={locked.everyone} onChange={(on) => change({ everyone: on })} />}
        <Failure text={error} />
        <div className="sheet-buttons">
          <CancelButton onClose={onClose} />
          <Submit busy={busy}>Create channel</Submit>
        </div>
      </Form>
    </Sheet>
  );
}
