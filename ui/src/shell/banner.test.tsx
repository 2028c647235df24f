// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter } from 'react-router';
import { BannerProvider, useShowBanner, type Banner } from './banner';

let show: (banner: Banner) => void = () => {};
function Raiser() {
  show = useShowBanner();
  return null;
}

const banner = (id: string, title: string): Banner => ({ id, chatId: 'c1', title, body: 'Hello', address: `/chats/c1` });

beforeEach(() => {
  vi.useFakeTimers();
  render(
    <MemoryRouter>
      <BannerProvider>
        <Raiser />
      </BannerProvider>
    </MemoryRouter>,
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('in-app banner', () => {
  it('disappears on its own after 4 seconds', () => {
    act(() => show(banner('1', 'Ada')));
    act(() => vi.advanceTimersByTime(3999));
    expect(screen.getByText('Ada')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('Ada')).toBeNull();
  });

  it('is replaced by a newer one, which gets its own 4 seconds', () => {
    act(() => show(banner('1', 'Ada')));
    act(() => vi.advanceTimersByTime(3000));
    act(() => show(banner('2', 'Grace')));
    expect(screen.queryByText('Ada')).toBeNull();
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByText('Grace')).toBeTruthy();
    expect(screen.getAllByRole('status')).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByText('Grace')).toBeNull();
  });

  it.each([
    ['dismissed', () => fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }))],
    ['clicked', () => fireEvent.click(screen.getByRole('link'))],
  ])('goes when %s, and the link leads to its address', (_, act_) => {
    act(() => show(banner('1', 'Ada')));
    expect(screen.getByRole('link').getAttribute('href')).toBe('/chats/c1');
    act_();
    expect(screen.queryByText('Ada')).toBeNull();
  });
});
