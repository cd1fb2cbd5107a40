import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTestBridge, type TestBridge } from './testBridge';

const toast = vi.hoisted(() => ({ loading: vi.fn(() => 'notice-1'), success: vi.fn() }));
vi.mock('../../kit/toast', () => ({ toast }));

// A fresh module per test: the check runs once per start of the interface.
async function checkForUpdate() {
  vi.resetModules();
  return (await import('./updateCheck')).checkForUpdate();
}

const handle = {
  rid: 7,
  currentVersion: '0.5.0',
  version: '0.6.0',
  date: null,
  body: 'Faster.',
  rawJson: {},
};

describe('update check', () => {
  let bridge: TestBridge | null = null;
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    toast.loading.mockClear();
    toast.success.mockClear();
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    bridge?.remove();
    vi.restoreAllMocks();
  });

  it('installs a newer release at once, showing its progress, and offers the restart', async () => {
    const MB = 1024 * 1024;
    bridge = installTestBridge({
      'plugin:updater|check': () => handle,
      'plugin:updater|download_and_install': ({ onEvent }) => {
        bridge!.send(onEvent, { event: 'Started', data: { contentLength: 4 * MB } });
        for (const chunk of [MB, MB / 2, MB / 2, 2 * MB])
          bridge!.send(onEvent, { event: 'Progress', data: { chunkLength: chunk } });
        bridge!.send(onEvent, { event: 'Finished' });
        return null;
      },
      'plugin:process|restart': () => null,
    });
    await checkForUpdate();
    expect(bridge.called('plugin:updater|check')).toEqual([{}]);
    expect(toast.loading.mock.calls).toEqual([
      ['Downloading update 0.6.0…'],
      ...['0% of 4.0 MB', '25% of 4.0 MB', '37% of 4.0 MB', '50% of 4.0 MB', '100% of 4.0 MB'].map((line) => [
        'Downloading update 0.6.0…',
        { id: 'notice-1', description: line },
      ]),
    ]);
    expect(bridge.called('plugin:updater|download_and_install')).toEqual([
      { rid: 7, onEvent: { __channel: expect.any(Number) } },
    ]);
    expect(toast.success).toHaveBeenCalledTimes(1);
    const [title, options] = toast.success.mock.calls[0] as unknown as [
      string,
      { id: string; description: string; duration: number; action: { label: string; onClick: () => void } },
    ];
    expect(title).toBe('Update 0.6.0 is ready');
    expect(options).toMatchObject({
      id: 'notice-1',
      description: 'Restart to finish updating.',
      duration: Infinity,
    });
    expect(options.action.label).toBe('Restart now');
    expect(bridge.called('plugin:process|restart')).toEqual([]);
    options.action.onClick();
    expect(bridge.called('plugin:process|restart')).toEqual([{}]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('shows nothing without a newer release, and only logs a failure', async () => {
    bridge = installTestBridge({ 'plugin:updater|check': () => null });
    await checkForUpdate();
    expect(toast.loading).not.toHaveBeenCalled();
    expect(bridge.called('plugin:updater|download_and_install')).toEqual([]);

    bridge = installTestBridge({
      'plugin:updater|check': () => handle,
      'plugin:updater|download_and_install': () => {
        throw "the update's signature was refused: the signature does not match the data";
      },
    });
    await checkForUpdate();
    expect(toast.loading).toHaveBeenCalledTimes(1);
    expect(toast.success).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith(
      'Update check failed:',
      "the update's signature was refused: the signature does not match the data",
    );
  });

  it.each([
    ['an unknown size counts megabytes', null, ['0.5 MB', '1.0 MB']],
    ['a size of 0 counts megabytes', 0, ['0.5 MB', '1.0 MB']],
  ])('download progress: %s', async (_name, contentLength, lines) => {
    const { downloadProgress } = await import('./updateCheck');
    const shown: string[] = [];
    const progress = downloadProgress((line) => shown.push(line));
    progress({ event: 'Started', data: { contentLength } });
    progress({ event: 'Progress', data: { chunkLength: 512 * 1024 } });
    progress({ event: 'Progress', data: { chunkLength: 512 * 1024 } });
    progress({ event: 'Finished' });
    progress({ event: 'Something else' });
    expect(shown).toEqual(['0.0 MB', ...lines]);
  });

  it('checks once per start, and never in a plain browser', async () => {
    await checkForUpdate();
    expect(warn).not.toHaveBeenCalled();

    bridge = installTestBridge({ 'plugin:updater|check': () => null });
    vi.resetModules();
    const { checkForUpdate: once } = await import('./updateCheck');
    await Promise.all([once(), once()]);
    await once();
    expect(bridge.called('plugin:updater|check')).toHaveLength(1);
  });
});
