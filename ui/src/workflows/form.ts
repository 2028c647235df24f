// The workflow sheet's form: what it starts from, what it refuses, and what
// creating or saving sends. The schedule and state sentences come from the
// core with each workflow.
import type { SpaceWorkflow, WorkflowRepeat } from '../core';
import type { CreateWorkflowArgs, UpdateWorkflowArgs } from './api';

export const WORKFLOW_NAME_LIMIT = 80;
export const WORKFLOW_TEXT_LIMIT = 4000;

/** "welcome" posts when someone joins; the others post on that schedule. */
export type Repeat = 'welcome' | WorkflowRepeat;

export interface WorkflowForm {
  name: string;
  chatId: string;
  text: string;
  repeat: Repeat;
  weekday: number; // 0 Monday to 6 Sunday
  time: string; // "HH:MM"
  tz: string;
}

export const REPEATS: ReadonlyArray<{ value: Repeat; label: string }> = [
  { value: 'welcome', label: 'When someone joins' },
  { value: 'daily', label: 'Every day' },
  { value: 'weekdays', label: 'Every weekday' },
  { value: 'weekly', label: 'Every week' },
];

export const WEEKDAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'] as const;

export const NO_TEXT = 'This device was not in the channel when the message was written, so it cannot show it.';

/** The computer's time zone, which a new schedule starts in. */
export function localZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

export function timeOf(minute: number): string {
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

/** Minutes after midnight of "HH:MM", or null when it is not a time of day. */
export function minuteOf(time: string): number | null {
  const match = /^(\d{2}):(\d{2})$/.exec(time);
  if (!match) return null;
  const [hours, minutes] = [Number(match[1]), Number(match[2])];
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

export function newForm(chatId: string, zone = localZone()): WorkflowForm {
  return { name: '', chatId, text: '', repeat: 'welcome', weekday: 0, time: '09:00', tz: zone };
}

/** The form an edit starts from; text that cannot be read starts empty. */
export function formOf(workflow: SpaceWorkflow, zone = localZone()): WorkflowForm {
  return {
    name: workflow.name,
    chatId: workflow.chatId,
    text: workflow.text ?? '',
    repeat: workflow.kind === 'welcome' ? 'welcome' : (workflow.repeat ?? 'daily'),
    weekday: workflow.weekday ?? 0,
    time: timeOf(workflow.minute ?? 540),
    tz: workflow.tz ?? zone,
  };
}

/** What keeps the form from being sent, or null. */
export function formProblem(form: WorkflowForm): string | null {
  const name = form.name.trim();
  if (!name) return 'Give the workflow a name.';
  if ([...name].length > WORKFLOW_NAME_LIMIT) return 'Workflow names can be up to 80 characters.';
  if (!form.chatId) return 'Choose a channel.';
  if (!form.text.trim()) return 'Write the message the workflow posts.';
  if ([...form.text].length > WORKFLOW_TEXT_LIMIT) return 'Workflow messages can be up to 4000 characters.';
  if (form.repeat !== 'welcome' && minuteOf(form.time) === null) return 'Choose a time between 00:00 and 23:59.';
  return null;
}

function schedule(form: WorkflowForm) {
  if (form.repeat === 'welcome') return { repeat: null, minute: null, tz: null, weekday: null };
  return {
    repeat: form.repeat,
    minute: minuteOf(form.time),
    tz: form.tz.trim() || 'UTC',
    weekday: form.repeat === 'weekly' ? form.weekday : null,
  };
}

export function createArgs(spaceId: string, form: WorkflowForm): CreateWorkflowArgs {
  return {
    spaceId,
    chatId: form.chatId,
    kind: form.repeat === 'welcome' ? 'welcome' : 'recurring',
    name: form.name.trim(),
    text: form.text,
    ...schedule(form),
  };
}

/** Saving an edit: the text only when it changed (new text makes the saver the owner), the rest as the core compares it. */
export function updateArgs(workflow: SpaceWorkflow, form: WorkflowForm): UpdateWorkflowArgs {
  const textChanged = form.text !== (workflow.text ?? '');
  return {
    spaceId: workflow.spaceId,
    workflowId: workflow.id,
    name: form.name.trim(),
    text: textChanged ? form.text : null,
    ...(workflow.kind === 'recurring' ? schedule(form) : { repeat: null, minute: null, tz: null, weekday: null }),
    paused: null,
  };
}
