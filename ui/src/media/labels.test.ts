import { describe, expect, it } from 'vitest';
import { clockTime, failedSendLabel, humanSize } from './labels';

describe('failed-send labels', () => {
  it.each([
    ['missing_file', 'This file is no longer on this device. Attach it again.', true, 'Not sent. The file is no longer on this device.'],
    ['too_large', 'Files can be up to 2 GB.', true, 'Not sent. Files can be up to 2 GB.'],
    ['slow_connection', 'The connection is too slow to send this file.', false, 'Not sent. The connection is too slow for this file.'],
    ['quota_exceeded', 'Your storage is full.', false, 'Not sent. Your storage is full.'],
    ['quota_exceeded', '', true, 'Not sent. Network lost.'],
    ['quota_exceeded', '', false, 'Not sent. You are offline.'],
    [null, 'The upload was interrupted.', false, 'Not sent. You are offline.'],
    [null, '', true, 'Not sent. Network lost.'],
    [null, null, true, 'Not sent. Network lost.'],
    [null, 'The upload was interrupted.', true, 'Not sent. Network lost.'],
    [null, 'A NETWORK error', true, 'Not sent. Network lost.'],
    [null, 'Failed to fetch', true, 'Not sent. Network lost.'],
    [null, 'The request timed out.', true, 'Not sent. Network lost.'],
    [null, 'The upload did not finish. Try again.', true, 'Not sent. Network lost.'],
    [null, 'Upload failed (503)', true, 'Not sent. Network lost.'],
    [null, 'upload FAILED (500)', true, 'Not sent. Network lost.'],
    [null, 'Upload failed (413)', true, 'Not sent. Upload failed (413)'],
    [null, 'This message was not sent. Try again.', true, 'Not sent. This message was not sent. Try again.'],
  ])('code %s, error %j, online %s: %j', (errorCode, error, online, label) => {
    expect(failedSendLabel({ errorCode, error }, online)).toBe(label);
  });
});

describe('sizes and times', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [10 * 1024 - 1, '10 KB'],
    [1024 * 1024 - 1, '1 MB'],
    [24 * 1024 * 1024 + 100, '24 MB'],
    [2 * 1024 ** 3, '2 GB'],
    [5000 * 1024 ** 3, '5000 GB'],
    [-1, ''],
    [Number.NaN, ''],
  ])('%s bytes read %j', (bytes, text) => {
    expect(humanSize(bytes)).toBe(text);
  });

  it.each([
    [0, '0:00'],
    [7.9, '0:07'],
    [65, '1:05'],
    [3600 + 61, '1:01:01'],
    [-3, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
  ])('%s seconds read %j', (seconds, text) => {
    expect(clockTime(seconds)).toBe(text);
  });
});
