import { describe, expect, it } from 'vitest';
import { fenceLanguage, findTrigger, typedShortcode } from './triggers';

describe('findTrigger', () => {
  it.each([
    ['@', { kind: 'people', query: '', at: 0, searchable: true }],
    ['hi (@ana be', { kind: 'people', query: 'ana be', at: 4, searchable: true }],
    ['mail me@home', null],
    [`@${'x'.repeat(41)}`, null],
    [`@${'x'.repeat(40)}`, { kind: 'people', query: 'x'.repeat(40), at: 0, searchable: true }],
    ['go to #gen', { kind: 'channels', query: 'gen', at: 6, searchable: true }],
    ['#gen eral', null],
    ['line\n:sm', { kind: 'emoji', query: 'sm', at: 5, searchable: true }],
    ['nice :s', { kind: 'emoji', query: 's', at: 5, searchable: false }],
    ['12:30', null],
    ['plain text', null],
  ])('%j', (before, trigger) => {
    expect(findTrigger(before)).toEqual(trigger);
  });
});

describe('typedShortcode and fenceLanguage', () => {
  it.each([
    ['so :tada:', { shortcode: 'tada', at: 3 }],
    [':+1:', { shortcode: '+1', at: 0 }],
    ['a:tada:', null],
    ['so :tada', null],
  ])('shortcode in %j', (before, found) => {
    expect(typedShortcode(before)).toEqual(found);
  });

  it.each([
    ['```', null],
    ['```JS', 'js'],
    ['```c++', 'c++'],
    ['``` js', undefined],
    ['x```', undefined],
  ])('fence %j gives %j', (text, language) => {
    expect(fenceLanguage(text)).toBe(language);
  });
});
