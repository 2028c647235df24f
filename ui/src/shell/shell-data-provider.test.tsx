// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeCore } from '../testing/fake-core';
import { viewport } from '../testing/render-shell';
import { NavRail, TabBar } from './nav-rail';
import { ShellDataProvider } from './shell-data-provider';

vi.mock('../core', () => import('../testing/fake-core'));

afterEach(() => {
  cleanup();
  fakeCore.reset();
});

describe('the frame data from the session', () => {
  it.each([
    ['rail', <NavRail short={false} assistantOpen={false} toggleAssistant={() => {}} />],
    ['tab bar', <TabBar />],
  ])("the %s's Settings entry shows the signed-in user's initial", (_, bar) => {
    viewport(1200);
    render(
      <MemoryRouter initialEntries={['/chats']}>
        <ShellDataProvider>{bar}</ShellDataProvider>
      </MemoryRouter>,
    );
    const settings = screen.getByRole('link', { name: 'Settings' });
    expect(settings.textContent).toBe('');
    act(() => fakeCore.setSession({ state: 'ready', user: { id: 'u1', display_name: 'demo A' } }));
    expect(settings.textContent).toBe('D');
  });
});
