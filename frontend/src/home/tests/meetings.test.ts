// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { meetingTime } from '../meetings';

describe('meeting times', () => {
  const now = new Date(2027, 0, 11, 10, 30);
  const at = (d: number, h: number, m = 0) => new Date(2027, 0, d, h, m).getTime();
  it.each([
    ['starting in 4 minutes', at(11, 10, 34), at(11, 11), 'now'],
    ['running', at(11, 10), at(11, 11), 'now'],
    ['later today', at(11, 13), at(11, 14), 'today'],
    ['tomorrow', at(12, 9), at(12, 10), 'tomorrow'],
    ['on Wednesday', at(13, 9), at(13, 10), 'later'],
  ])('%s', (_name, start, slutt, key) => {
    expect(meetingTime({ start, slutt }, now).key).toBe(key);
  });
});
