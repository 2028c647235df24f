// The sheet that writes a workflow: its name, channel, message and when it
// posts (when someone joins, or every day, weekday or week at a time in a
// time zone). Editing keeps the kind: a welcome stays a welcome.
import { useId, useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import { CancelButton, Sheet } from '../spaces/Sheet';
import type { SpaceWorkflow } from '../core';
import type { WorkflowsApi } from './api';
import { createArgs, formOf, formProblem, newForm, REPEATS, updateArgs, WEEKDAYS, WORKFLOW_NAME_LIMIT, type Repeat, type WorkflowForm } from './form';

export interface ChannelChoice {
  id: string;
  name: string;
}

function Choice({ label, value, options, disabled, onChange }: { label: string; value: string; options: ReadonlyArray<{ value: string; label: string }>; disabled?: boolean; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <select id={id} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function WorkflowSheet({ spaceId, channels, editing, api, onClose }: { spaceId: string; channels: ChannelChoice[]; editing?: SpaceWorkflow; api: Pick<WorkflowsApi, 'createWorkflow' | 'updateWorkflow'>; onClose: () => void }) {
  const [form, setForm] = useState<WorkflowForm>(() => (editing ? formOf(editing) : newForm(channels[0]?.id ?? '')));
  const { busy, error, setError, run } = useAction();
  const textId = useId();
  const set = (change: Partial<WorkflowForm>) => setForm((current) => ({ ...current, ...change }));
  const save = async () => {
    const problem = formProblem(form);
    if (problem) return setError(problem);
    const done = await run(() => (editing ? api.updateWorkflow(updateArgs(editing, form)) : api.createWorkflow(createArgs(spaceId, form))));
    if (done.ok) onClose();
  };
  const welcome = editing?.kind === 'welcome';
  const repeats = editing ? REPEATS.filter((repeat) => (repeat.value === 'welcome') === welcome) : REPEATS;
  return (
    <Sheet title={editing ? 'Edit workflow' : 'New workflow'} onClose={onClose}>
      <Form onSubmit={() => void save()}>
        <Field label="Name" value={form.name} onChange={(name) => set({ name })} maxLength={WORKFLOW_NAME_LIMIT} />
        <Choice label="Channel" value={form.chatId} disabled={Boolean(editing)} options={channels.map((channel) => ({ value: channel.id, label: `#${channel.name}` }))} onChange={(chatId) => set({ chatId })} />
        <div className="field">
          <label className="field-label" htmlFor={textId}>
            Message
          </label>
          <textarea id={textId} value={form.text} onChange={(event) => set({ text: event.target.value })} />
        </div>
        <Choice label="Posts" value={form.repeat} options={repeats} onChange={(repeat) => set({ repeat: repeat as Repeat })} />
        {form.repeat === 'weekly' && (
          <Choice label="Day" value={String(form.weekday)} options={WEEKDAYS.map((day, index) => ({ value: String(index), label: day }))} onChange={(day) => set({ weekday: Number(day) })} />
        )}
        {form.repeat !== 'welcome' && (
          <>
            <Field label="Time" value={form.time} onChange={(time) => set({ time })} hint="As HH:MM, for example 09:30." />
            <Field label="Time zone" value={form.tz} onChange={(tz) => set({ tz })} />
          </>
        )}
        <Failure text={error} />
        <div className="sheet-buttons">
          <CancelButton onClose={onClose} />
          <Submit busy={busy}>{editing ? 'Save' : 'Create'}</Submit>
        </div>
      </Form>
    </Sheet>
  );
}
