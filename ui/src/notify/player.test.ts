import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPlayer, type AudioOutput } from './player';
import { messageToneRecipe, ringtoneRecipe } from './tones';

/** A recording stand-in for an audio context. */
class FakeOutput implements AudioOutput {
  log: string[] = [];
  sources: Array<{ onended: (() => void) | null }> = [];
  readonly destination = {} as AudioNode;
  constructor(readonly name: string) {}
  resume() {
    this.log.push('resume');
    return Promise.resolve();
  }
  suspend() {
    this.log.push('suspend');
    return Promise.resolve();
  }
  close() {
    this.log.push('close');
    return Promise.resolve();
  }
  createBuffer(_: number, length: number) {
    this.log.push(`buffer ${length}`);
    return { copyToChannel: () => {} } as unknown as AudioBuffer;
  }
  createBufferSource() {
    const source = { buffer: null, onended: null, connect: () => {}, start: () => this.log.push('start') };
    this.sources.push(source);
    return source as unknown as AudioBufferSourceNode;
  }
}

let outputs: FakeOutput[];
const make = () => {
  const output = new FakeOutput(`out${outputs.length}`);
  outputs.push(output);
  return output;
};

beforeEach(() => {
  vi.useFakeTimers();
  outputs = [];
});
afterEach(() => vi.useRealTimers());

describe('player', () => {
  it('makes one shared output on first use, resumes it per sound and suspends 3 s after the last', async () => {
    const player = createPlayer(make);
    expect(outputs).toHaveLength(0);
    player.play('tick');
    vi.advanceTimersByTime(2000);
    player.play('tick');
    player.play('message');
    expect(outputs).toHaveLength(1);
    // Buffers are made once per recipe.
    expect(outputs[0]!.log).toEqual(['resume', 'buffer 1920', 'start', 'resume', 'start', 'resume', 'buffer 10080', 'start']);
    vi.advanceTimersByTime(2999);
    expect(outputs[0]!.log).not.toContain('suspend');
    vi.advanceTimersByTime(1);
    expect(outputs[0]!.log.at(-1)).toBe('suspend');
  });

  it('unlocks the shared output on the first pointer or key press only', async () => {
    const player = createPlayer(make);
    const target = new EventTarget();
    player.unlockOn(target);
    target.dispatchEvent(new Event('keydown'));
    await vi.runAllTimersAsync();
    target.dispatchEvent(new Event('pointerdown'));
    await vi.runAllTimersAsync();
    expect(outputs).toHaveLength(1);
    expect(outputs[0]!.log).toEqual(['resume', 'suspend']);
  });

  it('previews on an output of its own, stopping a ringtone after 4 s', () => {
    const player = createPlayer(make);
    player.play('tick');
    player.preview(ringtoneRecipe('marimba'), { stopAfterMs: 4000 });
    expect(outputs).toHaveLength(2);
    vi.advanceTimersByTime(3999);
    expect(outputs[1]!.log).not.toContain('close');
    vi.advanceTimersByTime(1);
    expect(outputs[1]!.log.at(-1)).toBe('close');
    expect(outputs[0]!.log).not.toContain('close');
  });

  it('closes a message tone preview when it ends, and a newer preview stops the older', () => {
    const player = createPlayer(make);
    player.preview('velna_tone_chime');
    outputs[0]!.sources[0]!.onended!();
    expect(outputs[0]!.log.at(-1)).toBe('close');
    player.preview('velna_call', { stopAfterMs: 4000 });
    player.preview('velna_ring_pulse', { stopAfterMs: 4000 });
    expect(outputs[1]!.log.at(-1)).toBe('close');
    expect(outputs[2]!.log).not.toContain('close');
  });

  it('skips sound silently when no output can be made', () => {
    const refusing = createPlayer(() => {
      throw new Error('no audio device');
    });
    expect(() => refusing.play('tick')).not.toThrow();
    expect(refusing.preview('tick')).toBeTypeOf('function');
    const absent = createPlayer(() => null);
    expect(() => absent.play('message')).not.toThrow();
  });
});

describe('tones', () => {
  it.each([
    ['velna', 'message'],
    ['chime', 'velna_tone_chime'],
    ['knock', 'velna_tone_knock'],
    ['none', null],
    ['bogus', 'message'],
    [null, 'message'],
  ])('message tone %s plays %s', (id, recipe) => expect(messageToneRecipe(id)).toBe(recipe));

  it.each([
    ['velna', 'velna_call'],
    ['trill', 'velna_ring_trill'],
    ['none', 'velna_call'],
    [undefined, 'velna_call'],
  ])('ringtone %s plays %s', (id, recipe) => expect(ringtoneRecipe(id)).toBe(recipe));
});
