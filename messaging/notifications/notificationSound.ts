// The notification sounds: short sine tones synthesised with Web Audio, so no audio files ship with
// the app. One audio context serves the whole page; it is created on first use.
import type { NotificationSound } from '../../state/settingsSlice';

export interface Tone {
  /** Seconds after the moment the sound is played. */
  offset: number;
  frequency: number;
  /** Seconds from the start of the tone to the end of its fade. */
  length: number;
  peak: number;
}

export interface SoundChoice {
  value: NotificationSound;
  label: string;
  tones: readonly Tone[];
}

export const NOTIFICATION_SOUNDS: readonly SoundChoice[] = [
  {
    value: 'ping',
    label: 'Ping',
    tones: [
      { offset: 0, frequency: 660, length: 0.16, peak: 0.14 },
      { offset: 0.12, frequency: 990, length: 0.22, peak: 0.14 },
    ],
  },
  { value: 'pop', label: 'Pop', tones: [{ offset: 0, frequency: 520, length: 0.12, peak: 0.16 }] },
  {
    value: 'knock',
    label: 'Knock',
    tones: [
      { offset: 0, frequency: 180, length: 0.14, peak: 0.18 },
      { offset: 0.14, frequency: 150, length: 0.16, peak: 0.18 },
    ],
  },
  { value: 'off', label: 'Off', tones: [] },
];

const ATTACK = 0.01;
// An exponential ramp cannot reach 0; this is inaudible.
const FLOOR = 0.0001;
// The oscillator outlives its fade a little so the ramp ends before the sound is cut.
const TAIL = 0.02;

/** The part of an audio context the tones need (an `OfflineAudioContext` or a test double fits). */
export type ToneContext = Pick<BaseAudioContext, 'createOscillator' | 'createGain' | 'destination'>;

/** Schedules the tones on `context`, each relative to `at` (seconds on the context's clock). */
export function scheduleTones(context: ToneContext, tones: readonly Tone[], at: number): void {
  for (const tone of tones) {
    const start = at + tone.offset;
    const end = start + tone.length;
    const oscillator = context.createOscillator();
    oscillator.type = 'sine';
    oscillator.frequency.setValueAtTime(tone.frequency, start);
    const gain = context.createGain();
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(tone.peak, start + ATTACK);
    gain.gain.exponentialRampToValueAtTime(FLOOR, end);
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start(start);
    oscillator.stop(end + TAIL);
  }
}

let context: AudioContext | undefined;

function audioContext(): AudioContext | undefined {
  if (context) return context;
  const Context =
    window.AudioContext ??
    (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (Context) context = new Context();
  return context;
}

/** Plays a notification sound; "off", a missing audio output and every failure play nothing. */
export function playNotificationSound(sound: NotificationSound): void {
  try {
    const tones = NOTIFICATION_SOUNDS.find((choice) => choice.value === sound)?.tones ?? [];
    if (tones.length === 0) return;
    const output = audioContext();
    if (!output) return;
    // A context made before the user interacted with the page starts suspended.
    if (output.state === 'suspended') void output.resume().catch(() => {});
    scheduleTones(output, tones, output.currentTime);
  } catch {
    // A sound is a nicety: nothing may fail because of it.
  }
}
