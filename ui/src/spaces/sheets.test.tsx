// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CreateChannelSheet } from './CreateChannelSheet';
import { CreateSpaceSheet } from './CreateSpaceSheet';
import { SPACE_SHEET_TEXT } from './texts';

afterEach(cleanup);

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label, { exact: false, selector: 'input' }), { target: { value } });
const switchOf = (name: string) => screen.getByRole('switch', { name: new RegExp(`^${name}`) }) as HTMLInputElement;

describe('creating a space', () => {
  it('says what a space is, sends the name and about trimmed, and goes to the new space', async () => {
    const create = vi.fn(async () => 's9');
    const onCreated = vi.fn();
    render(<CreateSpaceSheet create={create} onCreated={onCreated} onClose={() => {}} />);
    expect(screen.getByText(SPACE_SHEET_TEXT)).toBeTruthy();
    type('Name', '  Hill Church ');
    type('About', ' Sundays at ten ');
    fireEvent.click(screen.getByRole('button', { name: 'Create space' }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('s9'));
    expect(create).toHaveBeenCalledWith('Hill Church', 'Sundays at ten');
  });

  it("keeps the name within 80 characters and shows the service's refusal", async () => {
    const create = vi.fn(async () => Promise.reject('You have too many spaces.'));
    render(<CreateSpaceSheet create={create} onCreated={() => {}} onClose={() => {}} />);
    expect((screen.getByLabelText('Name') as HTMLInputElement).maxLength).toBe(80);
    fireEvent.click(screen.getByRole('button', { name: 'Create space' }));
    expect(screen.getByRole('alert').textContent).toBe('Give the space a name.');
    expect(create).not.toHaveBeenCalled();
    type('Name', 'Club');
    fireEvent.click(screen.getByRole('button', { name: 'Create space' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('You have too many spaces.'));
  });

  it('closes on Escape', () => {
    const onClose = vi.fn();
    render(<CreateSpaceSheet create={vi.fn()} onCreated={() => {}} onClose={onClose} />);
    fireEvent.keyDown(screen.getByLabelText('Name'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });
});

describe('creating a channel', () => {
  // The core makes the name; the sheet shows its answer for what was typed last.
  const preview = async (name: string) => name.toLowerCase().replace(/ /g, '-');
  const sheet = (props: Partial<Parameters<typeof CreateChannelSheet>[0]>) => (
    <CreateChannelSheet admin={false} create={vi.fn()} preview={preview} onCreated={() => {}} onClose={() => {}} {...props} />
  );

  it('shows the name as the core will make it, the last answer winning', async () => {
    const answers: Array<(text: string) => void> = [];
    render(sheet({ preview: () => new Promise((done) => answers.push(done)) }));
    type('Name', 'Team');
    type('Name', 'Team Plans');
    await act(async () => answers[2]('team-plans'));
    await act(async () => answers[1]('team'));
    expect(document.querySelector('.channel-preview')!.textContent).toBe('#team-plans');
  });

  it('offers members the private switch only', () => {
    render(sheet({}));
    expect(screen.getAllByRole('switch')).toEqual([switchOf('Private')]);
  });

  it('locks everyone-joins while private is on, and the reverse', () => {
    render(sheet({ admin: true }));
    fireEvent.click(switchOf('Private'));
    expect(switchOf('Everyone joins').disabled).toBe(true);
    fireEvent.click(switchOf('Private'));
    expect(switchOf('Everyone joins').disabled).toBe(false);
    fireEvent.click(switchOf('Everyone joins'));
    expect(switchOf('Private').disabled).toBe(true);
  });

  it('sends the form trimmed and opens the new channel', async () => {
    const create = vi.fn(async () => 'c7');
    const onCreated = vi.fn();
    render(sheet({ admin: true, create, onCreated }));
    type('Name', ' Notices ');
    type('Topic', ' What is on ');
    fireEvent.click(switchOf('Only admins post'));
    fireEvent.click(switchOf('Everyone joins'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create channel' })));
    expect(create).toHaveBeenCalledWith({ name: 'Notices', topic: 'What is on', private: false, announcement: true, everyone: true });
    expect(onCreated).toHaveBeenCalledWith('c7');
  });

  it('asks for a name', () => {
    const create = vi.fn();
    render(sheet({ create }));
    type('Name', '   ');
    fireEvent.click(screen.getByRole('button', { name: 'Create channel' }));
    expect(screen.getByRole('alert').textContent).toBe('Give the channel a name.');
    expect(create).not.toHaveBeenCalled();
  });
});
