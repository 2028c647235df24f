// The sheet that makes a channel: its name as it will look, a topic, and the
// switches the user's rights allow.
import { useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import { channelNamePreview, channelRequest, channelSwitchesLocked, type ChannelForm } from './rules';
import { CancelButton, Sheet, Switch } from './Sheet';

export function CreateChannelSheet({
  admin,
  create,
  onCreated,
  onClose,
}: {
  /** Only space admins make announcement or everyone-joins channels. */
  admin: boolean;
  create: (channel: ChannelForm) => Promise<{ id: string }>;
  onCreated: (chatId: string) => void;
  onClose: () => void;
}) {
  const [form, setForm] = useState<ChannelForm>({ name: '', topic: '', private: false, announcement: false, everyone: false });
  const { busy, error, setError, run } = useAction();
  const change = (patch: Partial<ChannelForm>) => setForm((current) => ({ ...current, ...patch }));
  const preview = channelNamePreview(form.name);
  const locked = channelSwitchesLocked(form);
  const submit = async () => {
    if (preview === '') return setError('Give the channel a name.');
    const made = await run(() => create(channelRequest(form)));
    if (made.ok) onCreated(made.value.id);
  };
  return (
    <Sheet title="New channel" onClose={onClose}>
      <Form onSubmit={() => void submit()}>
        <Field label="Name" value={form.name} onChange={(name) => change({ name })} maxLength={80} autoFocus />
        <p className="channel-preview" aria-live="polite">
          {preview && `#${preview}`}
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
