import { describe, expect, it } from 'vitest';
import { wideFrame, type Frame, type FrameRequest } from './layout';

const base: FrameRequest = { viewport: 1200, list: true, keepList: false, aside: false, assistantOpen: false };

describe('wide frame', () => {
  it.each<[Partial<FrameRequest>, Frame]>([
    [{ viewport: 1100 }, { list: 300, assistant: null, aside: null }],
    [{ viewport: 1101 }, { list: 350, assistant: null, aside: null }],
    [{ list: false }, { list: null, assistant: null, aside: null }],
    // A thread in a channel: the list goes below 1280 px and stays from there.
    [{ viewport: 1279, aside: true }, { list: null, assistant: null, aside: 340 }],
    [{ viewport: 1280, aside: true }, { list: 350, assistant: null, aside: 340 }],
    [{ viewport: 1200, aside: true, keepList: true }, { list: 350, assistant: null, aside: 300 }],
    [{ viewport: 1201, aside: true, keepList: true }, { list: 350, assistant: null, aside: 340 }],
    // The assistant panel takes the aside's place.
    [{ viewport: 1440, aside: true, assistantOpen: true }, { list: 350, assistant: 360, aside: null }],
    [{ viewport: 1441, assistantOpen: true }, { list: 350, assistant: 420, aside: null }],
    [{ viewport: 1000, assistantOpen: true }, { list: null, assistant: 360, aside: null }],
    [{ viewport: 1000, assistantOpen: true, keepList: true }, { list: 300, assistant: 360, aside: null }],
  ])('%o gives %o', (request, frame) => {
    expect(wideFrame({ ...base, ...request })).toEqual(frame);
  });
});
