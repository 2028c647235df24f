import { expect, it } from 'vitest';
import { sizeStatus } from './size';

it.each([
  [0.5, { tooLong: false, text: null }],
  [0.79, { tooLong: false, text: null }],
  [0.8, { tooLong: false, text: 'Long message: 80% of the most that can be sent.' }],
  [0.996, { tooLong: false, text: 'Long message: 100% of the most that can be sent.' }],
  [1, { tooLong: false, text: 'Long message: 100% of the most that can be sent.' }],
  [1.5, { tooLong: true, text: 'Too long to send. Remove about 49,152 characters.' }],
  [1.00001, { tooLong: true, text: 'Too long to send. Remove about 1 characters.' }],
])('a ratio of %d reads %j', (ratio, status) => {
  expect(sizeStatus(ratio)).toEqual(status);
});
