import { describe, expect, it } from 'vitest';
import { chatShownAt, showsChatList } from './routes';

describe('the chat an address shows', () => {
  it.each([
    ['/chats/c1', 'c1'],
    ['/chats/c1/', 'c1'],
    ['/chats/a%2Fb', 'a/b'],
    ['/spaces/s1/c1', 'c1'],
    ['/chats', null],
    ['/chats/', null],
    ['/chats//', null],
    ['/chats/c1/info', null],
    ['/chats/c1/notifications', null],
    ['/m/c1/m1', null],
    ['/spaces/s1', null],
    ['/spaces/join/abc', null],
    ['/spaces/share/abc', null],
    ['/spaces/s1/members', null],
    ['/spaces/s1/manage', null],
    ['/spaces/s1/c1/info', null],
    ['/chats/%E0%A4%A', null],
    ['', null],
  ])('%s shows %s', (path, chat) => expect(chatShownAt(path)).toBe(chat));

  it.each([
    ['/chats', true],
    ['/chats/', true],
    ['/chats/c1', false],
    ['/spaces', false],
  ])('%s is the chat list: %s', (path, list) => expect(showsChatList(path)).toBe(list));
});
