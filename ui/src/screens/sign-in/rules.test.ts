import { describe, expect, it } from 'vitest';
import { CodeField, resendLabel } from './code-field';
import { checkOrigin } from './origin';
import { countries, defaultCountry, phoneForCountry } from './phone';
import { failureText, signInPageError } from './texts';

describe('code field', () => {
  it('keeps digits only, at most six, and submits at the sixth', () => {
    const field = new CodeField();
    expect(field.type('12a3')).toEqual({ value: '123', submit: false });
    expect(field.type('123 4567')).toEqual({ value: '123456', submit: true });
  });

  it('never resubmits the code submitted last by typing, but again after another code', () => {
    const field = new CodeField();
    expect(field.type('123456').submit).toBe(true);
    expect(field.type('12345').submit).toBe(false);
    expect(field.type('123456').submit).toBe(false);
    expect(field.type('123457').submit).toBe(true);
    field.submitted('999999');
    expect(field.type('123456').submit).toBe(true);
  });

  it.each([
    [30, 'Send a new code in 30s'],
    [1, 'Send a new code in 1s'],
    [0, 'Send a new code'],
  ])('resend label with %i seconds left', (seconds, label) => {
    expect(resendLabel(seconds)).toBe(label);
  });
});

describe('server address', () => {
  it.each([
    [' https://chat.example.org/path ', 'https://chat.example.org'],
    ['https://chat.example.org:8443', 'https://chat.example.org:8443'],
    ['http://localhost:3000', 'http://localhost:3000'],
    ['http://127.0.0.1', 'http://127.0.0.1'],
    ['http://10.0.2.2:8080', 'http://10.0.2.2:8080'],
    ['http://chat.example.org', null],
    ['ftp://chat.example.org', null],
    ['chat.example.org', null],
    ['', null],
  ])('%s gives %s', (text, origin) => {
    expect(checkOrigin(text)).toBe(origin);
  });
});

describe('phone numbers', () => {
  it.each([
    ['07400 123456', 'GB', '+447400123456'],
    ['+44 7400 123456', 'GB', '+447400123456'],
    ['07400 123456', 'US', null],
    ['+1 212 555 0100', 'GB', null],
    ['12', 'GB', null],
    ['', 'GB', null],
  ] as const)('%s in %s gives %s', (text, country, number) => {
    expect(phoneForCountry(text, country)).toBe(number);
  });

  it('picks the country of the language', () => {
    const known = countries();
    expect(known.find((c) => c.code === 'GB')?.callingCode).toBe('44');
    expect(defaultCountry('de-DE', known)).toBe('DE');
    expect(defaultCountry('en', known)).toBe('GB');
  });
});

describe('texts', () => {
  it.each([
    ['login_required', 'You were signed out. Sign in again to continue.'],
    ['expired', 'That sign-in took too long and has expired. Start again.'],
    ['failed', 'That sign-in did not work. Try again, or use another way to sign in.'],
    ['anything', 'That sign-in did not work. Try again, or use another way to sign in.'],
  ])('error %s reads %s', (error, text) => {
    expect(signInPageError(error)).toBe(text);
  });

  it('shows the core text, else that the server could not be reached', () => {
    expect(failureText('The email or password is not right.')).toBe('The email or password is not right.');
    expect(failureText(new TypeError('x'))).toBe('Velna could not reach the server. Check your connection and try again.');
  });
});
