import { describe, expect, it } from 'vitest';
import { launchOnLoginDescription, profileBody, STATUS_PRESETS, statusBody } from './settingsFormRules';

describe('settings rules', () => {
  it('offers the four status presets in their order', () => {
    expect(STATUS_PRESETS.map((p) => `${p.emoji} ${p.text}`)).toEqual([
      '💬 In a meeting',
      '🏝️ On vacation',
      '🎯 Focusing',
      '🍔 Out for lunch',
    ]);
  });

  it.each([
    ['🎯', 'Focusing', { emoji: '🎯', status_text: 'Focusing' }],
    ['', 'Heads down', { emoji: null, status_text: 'Heads down' }],
    ['🍔', '  ', { emoji: '🍔', status_text: null }],
    ['', '', { emoji: null, status_text: null }],
  ])('status %j %j is sent as %j', (emoji, text, body) => {
    expect(statusBody(emoji, text)).toEqual(body);
  });

  it('trims the profile fields and sends the empty ones as null', () => {
    expect(profileBody({ fullName: '  Ada Lovelace ', title: '   ', phone: '' })).toEqual({
      full_name: 'Ada Lovelace',
      title: null,
      phone: null,
    });
  });

  it.each([
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 QtWebEngine/6.4.2 Chrome/102.0',
      'macOS',
    ],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.4.2 Chrome/102.0', 'Linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/102.0', 'Windows'],
  ])('names the system the app runs on (%s)', (userAgent, system) => {
    expect(launchOnLoginDescription(userAgent)).toBe(`Start Zelto Chat when you sign in to ${system}.`);
  });
});
