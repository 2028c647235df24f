// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeCore } from '../../testing/fake-core';
import { renderShell, where } from '../../testing/render-shell';

vi.mock('../../core', () => import('../../testing/fake-core'));

afterEach(() => {
  cleanup();
  fakeCore.reset();
  vi.useRealTimers();
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const callsOf = (op: string) => fakeCore.calls.filter(([name]) => name === op).map(([, args]) => args);

async function signInWithPassword() {
  renderShell('/sign-in');
  await screen.findByRole('heading', { name: 'Sign in to Velna' });
  type('Email', 'ada@example.org');
  type('Password', 'correct horse');
  press('Sign in');
}

describe('sign-in page', () => {
  it('signs in with email and password and follows the second factor and the PIN', async () => {
    fakeCore.answer('signInWithPassword', async () => ({ step: 'second-factor', mfaToken: 'm1' }));
    fakeCore.answer('submitSecondFactor', async () => ({ step: 'pin', pinToken: 'p1' }));
    fakeCore.answer('submitPin', async () => ({ step: 'name' }));
    await signInWithPassword();
    expect(callsOf('signInWithPassword')).toEqual([{ email: 'ada@example.org', password: 'correct horse' }]);
    await screen.findByRole('heading', { name: 'Two-step verification' });
    type('Code', '12a34567');
    expect((screen.getByLabelText('Code') as HTMLInputElement).value).toBe('123456');
    press('Continue');
    expect(callsOf('submitSecondFactor')).toEqual([{ mfaToken: 'm1', code: '123456' }]);
    await screen.findByRole('heading', { name: 'Enter your PIN' });
    type('PIN', '654321');
    press('Continue');
    expect(callsOf('submitPin')).toEqual([{ pinToken: 'p1', pin: '654321' }]);
    await screen.findByRole('heading', { name: 'What should people call you?' });
    type('Your name', ' Ada ');
    press('Continue');
    expect(callsOf('nameNewAccount')).toEqual([{ name: ' Ada ' }]);
  });

  it.each([
    ['a refusal from the core', () => Promise.reject('The email or password is not right.'), 'The email or password is not right.'],
    ['a failed answer', async () => ({ step: 'failed', error: 'That sign-in did not work. Try again, or use another way to sign in.' }) as const, 'That sign-in did not work. Try again, or use another way to sign in.'],
    ['a page that cannot reach the core', () => Promise.reject(new TypeError('x')), 'Velna could not reach the server. Check your connection and try again.'],
  ])('shows %s', async (_, answer, text) => {
    fakeCore.answer('signInWithPassword', answer);
    await signInWithPassword();
    expect((await screen.findByRole('alert')).textContent).toBe(text);
  });

  it('shows the check-your-email step for an unverified address', async () => {
    fakeCore.answer('signInWithPassword', async () => ({ step: 'check-email' }));
    await signInWithPassword();
    expect(await screen.findByRole('heading', { name: 'Check your email' })).toBeTruthy();
  });

  it.each([
    ['login_required', 'You were signed out. Sign in again to continue.'],
    ['expired', 'That sign-in took too long and has expired. Start again.'],
    ['failed', 'That sign-in did not work. Try again, or use another way to sign in.'],
  ])('reads the error parameter %s', async (error, text) => {
    renderShell(`/sign-in?error=${error}`);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
  });

  it('offers the identity providers in order with the verb of the page', async () => {
    renderShell('/sign-in');
    await screen.findByRole('heading', { name: 'Sign in to Velna' });
    const labels = screen.getAllByRole('button', { name: /^Continue with [A-Z]/ }).map((b) => b.textContent);
    expect(labels).toEqual(['Continue with Google', 'Continue with Apple', 'Continue with Microsoft']);
    press('Continue with Apple');
    expect(callsOf('signInWithProvider')).toEqual([{ provider: 'apple' }]);
    cleanup();
    renderShell('/sign-up');
    await screen.findByRole('heading', { name: 'Create your Velna account' });
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Sign up with Google',
      'Sign up with Apple',
      'Sign up with Microsoft',
    ]);
  });

  it('offers the phone only when the service has it', async () => {
    fakeCore.setSession({ phoneSignIn: false });
    renderShell('/sign-in');
    await screen.findByRole('heading', { name: 'Sign in to Velna' });
    expect(screen.queryByRole('button', { name: 'Continue with your phone number' })).toBeNull();
  });

  it('says so when forgetting the PIN', async () => {
    const notice = 'If this account has a recovery email, we sent it a link to reset your PIN. Without a recovery email the PIN cannot be reset.';
    fakeCore.answer('signInWithPassword', async () => ({ step: 'pin', pinToken: 'p1' }));
    fakeCore.answer('recoverPin', async () => notice);
    await signInWithPassword();
    await screen.findByRole('heading', { name: 'Enter your PIN' });
    press('Forgot your PIN?');
    expect((await screen.findByText(notice)).getAttribute('role')).toBe('status');
    expect(callsOf('recoverPin')).toEqual([{ pinToken: 'p1' }]);
  });
});

// The phone form is a chunk of its own carrying the numbering plans; the
// first test to open it pays for loading it, which a busy machine makes slow.
describe('phone sign-in', { timeout: 30000 }, () => {
  async function openPhone() {
    renderShell('/sign-in');
    await screen.findByRole('heading', { name: 'Sign in to Velna' });
    press('Continue with your phone number');
    const country = await screen.findByLabelText('Country', {}, { timeout: 20000 });
    fireEvent.change(country, { target: { value: 'GB' } });
  }

  it('checks the number for the chosen country first', async () => {
    await openPhone();
    type('Phone number', '+1 212 555 0100');
    press('Send code');
    expect(screen.getByRole('alert').textContent).toBe(
      'Check the number. It does not look like a phone number for the country you picked.',
    );
    expect(callsOf('startPhoneSignIn')).toEqual([]);
  });

  it('submits the code at the sixth digit, never the same code twice by typing', async () => {
    fakeCore.answer('startPhoneSignIn', async () => ({ startToken: 's1', resendAfter: 30 }));
    fakeCore.answer('submitPhoneCode', () => Promise.reject('That code is not right.'));
    await openPhone();
    type('Phone number', '07400 123456');
    press('Send code');
    await screen.findByRole('heading', { name: 'Enter the code' });
    expect(callsOf('startPhoneSignIn')).toEqual([{ phone: '+447400123456' }]);
    expect((screen.getByRole('button', { name: /^Send a new code/ }) as HTMLButtonElement).disabled).toBe(true);

    type('Code', '12345');
    expect(callsOf('submitPhoneCode')).toEqual([]);
    type('Code', '123456');
    expect(callsOf('submitPhoneCode')).toEqual([{ startToken: 's1', code: '123456' }]);
    expect((await screen.findByRole('alert')).textContent).toBe('That code is not right.');
    type('Code', '12345');
    type('Code', '123456');
    expect(callsOf('submitPhoneCode')).toHaveLength(1);
    press('Continue');
    expect(callsOf('submitPhoneCode')).toHaveLength(2);
  });

  it('counts down before a new code may be sent', async () => {
    fakeCore.answer('startPhoneSignIn', async () => ({ startToken: 's1', resendAfter: 2 }));
    await openPhone();
    type('Phone number', '07400 123456');
    vi.useFakeTimers();
    press('Send code');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('button', { name: 'Send a new code in 2s' })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByRole('button', { name: 'Send a new code in 1s' })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    const resend = screen.getByRole('button', { name: 'Send a new code' }) as HTMLButtonElement;
    expect(resend.disabled).toBe(false);
    fireEvent.click(resend);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(callsOf('startPhoneSignIn')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Send a new code in 2s' })).toBeTruthy();
  });
});

describe('account pages', () => {
  it('registers and shows the check-your-email screen', async () => {
    fakeCore.answer('registerAccount', async () => ({ outcome: 'check-email' }));
    renderShell('/sign-up/email');
    await screen.findByRole('heading', { name: 'Sign up with email' });
    type('First name', 'Ada');
    type('Email', 'ada@example.org');
    type('Password', 'long enough');
    press('Create account');
    expect(await screen.findByRole('heading', { name: 'Check your email' })).toBeTruthy();
    expect(callsOf('registerAccount')).toEqual([{ firstName: 'Ada', lastName: '', email: 'ada@example.org', password: 'long enough' }]);
  });

  it('shows the confirmation of a forgotten password', async () => {
    renderShell('/forgot-password');
    await screen.findByRole('heading', { name: 'Forgot your password?' });
    type('Email', 'ada@example.org');
    press('Send link');
    expect(await screen.findByRole('heading', { name: 'Check your email' })).toBeTruthy();
  });

  it.each([
    ['/reset-password?token=t1', 'resetPassword', 'New password', 'The two passwords do not match.', { token: 't1', password: 'abcdefgh', repeated: 'abcdefgx' }],
    ['/phone/pin-reset?token=t2', 'resetPin', 'New PIN', 'The two PINs do not match.', { token: 't2', pin: 'abcdefgh', repeated: 'abcdefgx' }],
  ] as const)('%s sends both entries and shows the refusal', async (address, op, label, refusal, sent) => {
    fakeCore.answer(op, () => Promise.reject(refusal));
    renderShell(address);
    await screen.findByLabelText(label);
    type(label, 'abcdefgh');
    type(`${label} again`, 'abcdefgx');
    press('Save');
    expect((await screen.findByRole('alert')).textContent).toBe(refusal);
    expect(callsOf(op)).toEqual([sent]);
  });

  it('verifies an address once however often the page is drawn', async () => {
    fakeCore.setSession({ state: 'ready', user: { id: 'u1' } });
    renderShell('/verify-email?token=v1');
    expect(await screen.findByRole('heading', { name: 'Your email address is confirmed' })).toBeTruthy();
    cleanup();
    renderShell('/verify-email?token=v1');
    await screen.findByRole('heading', { name: 'Your email address is confirmed' });
    expect(callsOf('verifyEmail')).toEqual([{ token: 'v1' }]);
  });

  it('hands a missing verification code to the core and shows its text', async () => {
    fakeCore.answer('verifyEmail', () => Promise.reject('This link is missing its code.'));
    renderShell('/verify-email');
    expect((await screen.findByRole('alert')).textContent).toBe('This link is missing its code.');
    expect(callsOf('verifyEmail')).toEqual([{ token: null }]);
  });
});

describe('own server', () => {
  it('reads the texts and refuses an address that is not https', async () => {
    renderShell('/own-server');
    await screen.findByRole('heading', { name: 'Connect to your own server' });
    expect(screen.getByText('This app uses https://velna.example.')).toBeTruthy();
    expect(screen.getByText('Changing the server signs you out on this device.')).toBeTruthy();
    expect((screen.getByLabelText(/^Server address/) as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('button', { name: 'Use the Velna server' })).toBeNull();
    type('Server address', 'http://chat.example.org');
    press('Connect');
    expect(screen.getByRole('alert').textContent).toBe('Enter a server address that starts with https://');
    expect(callsOf('setServerOrigin')).toEqual([]);
  });

  it.each([
    ['its own text', 'This build of Velna for desktop connects only to Velna\u2019s servers.', 'This build of Velna for desktop connects only to Velna\u2019s servers.'],
    ['the fallback text', new Error(''), 'That server address did not work.'],
  ])('connects with the origin and shows a failure with %s', async (_, failure, text) => {
    let fail!: (reason: unknown) => void;
    fakeCore.answer('setServerOrigin', () => new Promise((_, reject) => (fail = reject)));
    renderShell('/own-server');
    await screen.findByRole('heading', { name: 'Connect to your own server' });
    type('Server address', ' https://chat.example.org/app ');
    press('Connect');
    expect(screen.getByRole('button', { name: 'Connecting' })).toBeTruthy();
    expect(callsOf('setServerOrigin')).toEqual([{ origin: 'https://chat.example.org' }]);
    await act(async () => fail(failure));
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(screen.getByRole('button', { name: 'Connect' })).toBeTruthy();
  });

  it('offers the Velna server away from the default', async () => {
    fakeCore.setSession({ serverOrigin: 'https://chat.example.org' });
    renderShell('/own-server');
    await screen.findByRole('heading', { name: 'Connect to your own server' });
    expect((screen.getByLabelText(/^Server address/) as HTMLInputElement).value).toBe('https://chat.example.org');
    press('Use the Velna server');
    await waitFor(() => expect(callsOf('setServerOrigin')).toEqual([{ origin: null }]));
    expect(where.current).toBe('/own-server');
  });
});
