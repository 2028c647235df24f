import { describe, expect, it } from 'vitest';
import { interfaceRoute, leavesInterface } from './links';

describe('links', () => {
  it.each([
    ['https://velna.example/terms', true],
    ['HTTP://example.org', true],
    ['mailto:help@velna.example', true],
    ['#details', true],
    ['/chats', false],
    ['chats/1', false],
    ['javascript:alert(1)', false],
    ['velna://chat/1', false],
  ])('%s leaves the interface: %s', (address, leaves) => {
    expect(leavesInterface(address)).toBe(leaves);
  });
});

describe('interface routes', () => {
  it.each([
    ['/chats/1?panel=info', '/chats/1?panel=info'],
    ['javascript:alert(1)', '/'],
    ['JavaScript:alert(1)', '/'],
    ['velna://chat/1', '/'],
    ['//evil.example/x', '/'],
    ['/\\evil.example', '/'],
  ])('%s routes to %s', (address, route) => {
    expect(interfaceRoute(address)).toBe(route);
  });
});
