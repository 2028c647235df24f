// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SpaceWorkflow } from '../core';
import type { CreateWorkflowArgs, UpdateWorkflowArgs } from './api';
import { createArgs, formOf, formProblem, minuteOf, newForm, NO_TEXT, updateArgs, type WorkflowForm } from './form';
import { NO_WORKFLOWS, WorkflowList } from './SpaceWorkflows';
import { spaceRow } from '../spaces/fixtures';
import { ManageSpace } from '../spaces/ManageSpace';

afterEach(cleanup);

const channels = [
  { id: 'c1', name: 'general' },
  { id: 'c2', name: 'projects' },
];

const workflow = (change: Partial<SpaceWorkflow>): SpaceWorkflow => ({
  id: 'w1',
  spaceId: 's1',
  chatId: 'c1',
  channel: 'general',
  kind: 'welcome',
  name: 'Hello',
  ownerId: 'u1',
  mine: true,
  text: 'Glad you are here.',
  repeat: null,
  weekday: null,
  minute: null,
  tz: null,
  paused: false,
  stopped: false,
  waiting: 0,
  nextRunAt: null,
  schedule: 'When someone joins #general',
  status: 'On.',
  ...change,
});

const weekly = workflow({ id: 'w2', kind: 'recurring', name: 'Review', text: 'Review time.', repeat: 'weekly', weekday: 4, minute: 600, tz: 'Europe/London', schedule: 'Every Friday at 10:00 (Europe/London)', status: 'Next on 18 December at 10:00.' });

const fakeApi = () => ({
  loadWorkflows: vi.fn(async (_spaceId: string) => null),
  createWorkflow: vi.fn(async (_args: CreateWorkflowArgs) => 'w9'),
  updateWorkflow: vi.fn(async (_args: UpdateWorkflowArgs) => null),
  deleteWorkflow: vi.fn(async (_spaceId: string, _workflowId: string) => null),
});

describe('the workflow form', () => {
  const form = (change: Partial<WorkflowForm>): WorkflowForm => ({ ...newForm('c1', 'UTC'), name: 'Hello', text: 'Hi.', ...change });

  it('refuses what the service would refuse, with texts the user can act on', () => {
    const cases: Array<[Partial<WorkflowForm>, string | null]> = [
      [{}, null],
      [{ name: '   ' }, 'Give the workflow a name.'],
      [{ name: 'n'.repeat(81) }, 'Workflow names can be up to 80 characters.'],
      [{ name: 'λ'.repeat(80) }, null],
      [{ chatId: '' }, 'Choose a channel.'],
      [{ text: ' \n' }, 'Write the message the workflow posts.'],
      [{ text: 't'.repeat(4001) }, 'Workflow messages can be up to 4000 characters.'],
      [{ repeat: 'daily', time: '24:00' }, 'Choose a time between 00:00 and 23:59.'],
      [{ repeat: 'daily', time: '9:30' }, 'Choose a time between 00:00 and 23:59.'],
      [{ repeat: 'welcome', time: 'whenever' }, null],
    ];
    for (const [change, expected] of cases) expect(formProblem(form(change)), JSON.stringify(change)).toBe(expected);
    expect(minuteOf('23:59')).toBe(1439);
  });

  it('sends the schedule of its kind, the weekday only for weekly ones', () => {
    expect(createArgs('s1', form({ name: ' Hello ' }))).toEqual({ spaceId: 's1', chatId: 'c1', kind: 'welcome', name: 'Hello', text: 'Hi.', repeat: null, minute: null, tz: null, weekday: null });
    expect(createArgs('s1', form({ repeat: 'weekdays', time: '09:30', tz: 'Europe/Paris', weekday: 3 }))).toMatchObject({ kind: 'recurring', repeat: 'weekdays', minute: 570, tz: 'Europe/Paris', weekday: null });
    expect(createArgs('s1', form({ repeat: 'weekly', time: '00:05', tz: ' ', weekday: 6 }))).toMatchObject({ repeat: 'weekly', minute: 5, tz: 'UTC', weekday: 6 });
  });

  it('sends new text only when it changed, since new text makes the saver the owner', () => {
    expect(updateArgs(weekly, formOf(weekly)).text).toBeNull();
    expect(updateArgs(weekly, { ...formOf(weekly), text: 'Review, please.' }).text).toBe('Review, please.');
    const unreadable = workflow({ text: null });
    expect(formOf(unreadable).text).toBe('');
    expect(updateArgs(unreadable, { ...formOf(unreadable), text: 'New words.' })).toMatchObject({ text: 'New words.', repeat: null, minute: null });
  });
});

describe('the workflow list', () => {
  it("is on the settings page of the space's admins only", () => {
    const manageApi = {
      updateSpace: vi.fn(),
      updateSpaceApps: vi.fn(),
      setSpaceNotifications: vi.fn(),
      leaveSpace: vi.fn(),
      setSpacePhoto: vi.fn(),
      removeSpacePhoto: vi.fn(),
    };
    const list = <WorkflowList spaceId="s1" workflows={[workflow({})]} channels={channels} api={fakeApi()} />;
    render(<ManageSpace space={spaceRow({ role: 'member' }, { manage: false, deleteSpace: false })} api={manageApi} workflows={list} onLeft={() => {}} />);
    expect(screen.queryByRole('heading', { name: 'Workflows' })).toBeNull();
    cleanup();
    render(<ManageSpace space={spaceRow({ role: 'admin' }, { manage: true })} api={manageApi} workflows={list} onLeft={() => {}} />);
    expect(screen.getByRole('heading', { name: 'Workflows' })).toBeTruthy();
  });

  it('shows each workflow with its schedule and state as the core words them', () => {
    render(<WorkflowList spaceId="s1" workflows={[workflow({ text: null, status: '1 person is waiting to be welcomed. It is posted when your device is next online.' }), weekly]} channels={channels} api={fakeApi()} />);
    const welcome = screen.getByRole('listitem', { name: 'Hello' });
    expect(within(welcome).getByText('#general · When someone joins #general')).toBeTruthy();
    expect(within(welcome).getByText(NO_TEXT)).toBeTruthy();
    expect(within(welcome).getByRole('status').textContent).toBe('1 person is waiting to be welcomed. It is posted when your device is next online.');
    const review = screen.getByRole('listitem', { name: 'Review' });
    expect(within(review).getByText('#general · Every Friday at 10:00 (Europe/London)')).toBeTruthy();
    expect(within(review).getByRole('status').textContent).toBe('Next on 18 December at 10:00.');
  });

  it('says when there are none, and pauses, resumes and deletes', async () => {
    const api = fakeApi();
    const { rerender } = render(<WorkflowList spaceId="s1" workflows={[]} channels={channels} api={api} />);
    expect(screen.getByText(NO_WORKFLOWS)).toBeTruthy();
    rerender(<WorkflowList spaceId="s1" workflows={[workflow({}), workflow({ id: 'w3', name: 'Paused one', paused: true }), workflow({ id: 'w4', name: 'Stopped one', stopped: true })]} channels={channels} api={api} />);
    fireEvent.click(within(screen.getByRole('listitem', { name: 'Hello' })).getByRole('button', { name: 'Pause' }));
    fireEvent.click(within(screen.getByRole('listitem', { name: 'Paused one' })).getByRole('button', { name: 'Resume' }));
    expect(within(screen.getByRole('listitem', { name: 'Stopped one' })).queryByRole('button', { name: /Pause|Resume/ })).toBeNull();
    fireEvent.click(within(screen.getByRole('listitem', { name: 'Stopped one' })).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(api.deleteWorkflow).toHaveBeenCalledWith('s1', 'w4'));
    expect(api.updateWorkflow.mock.calls.map(([args]) => [args.workflowId, args.paused, args.text])).toEqual([
      ['w1', true, null],
      ['w3', false, null],
    ]);
  });
});

describe('the workflow sheet', () => {
  const choose = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it('writes a weekly message in a chosen channel and closes', async () => {
    const api = fakeApi();
    render(<WorkflowList spaceId="s1" workflows={[]} channels={channels} api={api} />);
    fireEvent.click(screen.getByRole('button', { name: 'New workflow' }));
    const sheet = screen.getByRole('dialog', { name: 'New workflow' });
    expect(within(sheet).queryByLabelText('Time')).toBeNull();
    choose('Name', 'Review');
    choose('Channel', 'c2');
    choose('Message', 'Review time.');
    choose('Posts', 'weekly');
    choose('Day', '4');
    choose('Time', '10:00');
    choose('Time zone', 'Europe/London');
    fireEvent.click(within(sheet).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(api.createWorkflow).toHaveBeenCalledWith({ spaceId: 's1', chatId: 'c2', kind: 'recurring', name: 'Review', text: 'Review time.', repeat: 'weekly', minute: 600, tz: 'Europe/London', weekday: 4 });
  });

  it('shows why it cannot send, and the service refusing keeps it open with its text', async () => {
    const api = fakeApi();
    // A core operation fails with its text.
    api.createWorkflow.mockRejectedValueOnce('Join the channel to write its workflows.');
    render(<WorkflowList spaceId="s1" workflows={[]} channels={channels} api={api} />);
    fireEvent.click(screen.getByRole('button', { name: 'New workflow' }));
    fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    expect(screen.getByRole('alert').textContent).toBe('Give the workflow a name.');
    choose('Name', 'Hello');
    choose('Message', 'Welcome!');
    fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Join the channel to write its workflows.');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(api.createWorkflow).toHaveBeenCalledWith(expect.objectContaining({ kind: 'welcome', chatId: 'c1', repeat: null }));
  });

  it('edits a welcome as a welcome, in its own channel', async () => {
    const api = fakeApi();
    render(<WorkflowList spaceId="s1" workflows={[workflow({})]} channels={channels} api={api} />);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect([...(screen.getByLabelText('Posts') as HTMLSelectElement).options].map((option) => option.value)).toEqual(['welcome']);
    expect((screen.getByLabelText('Channel') as HTMLSelectElement).disabled).toBe(true);
    choose('Name', 'Hi there');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(api.updateWorkflow).toHaveBeenCalled());
    expect(api.updateWorkflow).toHaveBeenCalledWith({ spaceId: 's1', workflowId: 'w1', name: 'Hi there', text: null, repeat: null, minute: null, tz: null, weekday: null, paused: null });
  });
});
