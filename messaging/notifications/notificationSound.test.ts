import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NotificationSound } from '../../state/settingsSlice';
import {
  playNotificationSound,
  scheduleTones,
  NOTIFICATION_SOUNDS,
  type ToneContext,
} from './notificationSound';

/** An audio context that records what is scheduled on it; the n-th gain belongs to the n-th tone. */
function recordingContext(currentTime = 0) {
  const tones: { frequency: number; type: string; gain: string[]; start: number; stop: number }[] = [];
  const gains: string[][] = [];
  let gainCount = 0;
  const destination = {} as AudioDestinationNode;
  const context = {
    currentTime,
    state: 'running' as AudioContextState,
    resume: vi.fn(async () => {}),
    destination,
    createOscillator() {
      const tone = { frequency: 0, type: '', gain: (gains[tones.length] ??= []), start: NaN, stop: NaN };
      tones.push(tone);
      return {
        set type(value: string) {
          tone.type = value;
        },
        frequency: { setValueAtTime: (value: number) => (tone.frequency = value) },
        connect: () => {},
        start: (at: number) => (tone.start = at),
        stop: (at: number) => (tone.stop = at),
      };
    },
    createGain() {
      const log = (gains[gainCount++] ??= []);
      const step = (kind: string) => (value: number, at: number) =>
        log.push(`${kind} ${value} @${round(at)}`);
      return {
        gain: {
          setValueAtTime: step('set'),
          linearRampToValueAtTime: step('linear'),
          exponentialRampToValueAtTime: step('exp'),
        },
        connect: (to: unknown) => expect(to).toBe(destination),
      };
    },
  };
  return { context, tones };
}

const round = (n: number) => Math.round(n * 1000) / 1000;

describe('notification tones', () => {
  it.each<[NotificationSound, string[]]>([
    [
      'ping',
      [
        'sine 660 0→0.18: set 0 @0, linear 0.14 @0.01, exp 0.0001 @0.16',
        'sine 990 0.12→0.36: set 0 @0.12, linear 0.14 @0.13, exp 0.0001 @0.34',
      ],
    ],
    ['pop', ['sine 520 0→0.14: set 0 @0, linear 0.16 @0.01, exp 0.0001 @0.12']],
    [
      'knock',
      [
        'sine 180 0→0.16: set 0 @0, linear 0.18 @0.01, exp 0.0001 @0.14',
        'sine 150 0.14→0.32: set 0 @0.14, linear 0.18 @0.15, exp 0.0001 @0.3',
      ],
    ],
    ['off', []],
  ])('%s schedules its tones', (sound, expected) => {
    const { context, tones } = recordingContext();
    scheduleTones(
      context as unknown as ToneContext,
      NOTIFICATION_SOUNDS.find((s) => s.value === sound)!.tones,
      0,
    );
    expect(
      tones.map((t) => `${t.type} ${t.frequency} ${round(t.start)}→${round(t.stop)}: ${t.gain.join(', ')}`),
    ).toEqual(expected);
  });
});

describe('playNotificationSound', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('uses one context from the moment it is played, resumes it when suspended, and plays nothing for "off"', () => {
    const { context, tones } = recordingContext(12.5);
    context.state = 'suspended';
    const created = vi.fn(() => context);
    vi.stubGlobal(
      'AudioContext',
      class {
        constructor() {
          return created();
        }
      },
    );
    playNotificationSound('off');
    expect(created).not.toHaveBeenCalled();

    playNotificationSound('knock');
    playNotificationSound('pop');
    expect(created).toHaveBeenCalledTimes(1);
    expect(context.resume).toHaveBeenCalled();
    expect(tones.map((t) => [t.frequency, round(t.start)])).toEqual([
      [180, 12.5],
      [150, 12.64],
      [520, 12.5],
    ]);
  });
});
