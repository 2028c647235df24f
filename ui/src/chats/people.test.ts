import { describe, expect, it } from 'vitest';
import { peopleMatching } from './people';

const members = [
  { id: 'me', name: 'Ana Lima' },
  { id: 'u1', name: 'Bruno Anand' },
  { id: 'u2', name: 'ana Pérez', avatarUrl: 'https://cdn.example/a.png' },
  { id: 'u3', name: 'Anders' },
  { id: 'u4', name: 'Carla  Anaya' },
  { id: 'u2', name: 'ana Pérez' },
  { id: 'u5', name: 'Dana' },
];

const ids = (query: string) => peopleMatching(members, 'me', query).map((person) => person.id);

describe('people to mention', () => {
  it.each([
    ['', ['u2', 'u3', 'u1', 'u4', 'u5']],
    ['ana', ['u2', 'u1', 'u4']],
    ['AN', ['u2', 'u3', 'u1', 'u4']],
    ['ana pe', ['u2']],
    ['ana perez', ['u2']],
    ['carla an', ['u4']],
    [' ', ['u2', 'u3', 'u1', 'u4', 'u5']],
    ['lima', []],
    ['nd', []],
  ])('%j offers %j', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it('keeps the photo and offers at most 8', () => {
    expect(peopleMatching(members, 'me', 'ana p')).toEqual([{ id: 'u2', name: 'ana Pérez', avatarUrl: 'https://cdn.example/a.png' }]);
    const crowd = Array.from({ length: 12 }, (_, i) => ({ id: `p${i}`, name: `Person ${String(i).padStart(2, '0')}` }));
    expect(peopleMatching(crowd, 'me', 'per').map((person) => person.id)).toEqual(crowd.slice(0, 8).map((person) => person.id));
  });
});
