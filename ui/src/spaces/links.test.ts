import { expect, it } from 'vitest';
import { channelShareLink, inviteCode, linkOrigin, spaceInviteLink } from './links';

it.each([
  ['https://velna.example/spaces/join/Ab_3-x', 'Ab_3-x'],
  ['Ab_3-x', 'Ab_3-x'],
  ['  Ab_3-x\n', 'Ab_3-x'],
  ['https://velna.example/spaces/join/Ab_3-x?from=mail', 'Ab_3-x'],
  ['https://velna.example/spaces/join/Ab_3-x#top', 'Ab_3-x'],
  ['Join us: https://velna.example/spaces/join/Ab_3-x', 'Ab_3-x'],
  ['Ab 3.x!', 'Ab3x'],
  ['', ''],
])('reads %j as the code %j', (pasted, code) => {
  expect(inviteCode(pasted)).toBe(code);
});

it('a full link and its bare code name the same invite', () => {
  const link = spaceInviteLink('https://velna.example', 'k9-Z');
  expect(inviteCode(link)).toBe(inviteCode('k9-Z'));
});

it("makes links on the user's server, else on the page's origin", () => {
  expect(spaceInviteLink(linkOrigin('https://chat.club.example/', 'velna-app://localhost'), 'c1')).toBe('https://chat.club.example/spaces/join/c1');
  expect(channelShareLink(linkOrigin('', 'https://velna.example'), 's1')).toBe('https://velna.example/spaces/share/s1');
});
