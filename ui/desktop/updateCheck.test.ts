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

  it('installs a newer release at once and offers the restart', async () => {
    bridge = installTestBridge({
      'plugin:updater|check': () => handle,
      'plugin:updater|download_and_install': () => null,
      'plugin:process|restart': () => null,
    });
    await checkForUpdate();
    expect(bridge.called('plugin:updater|check')).toEqual([{}]);
    expect(toast.loading).toHaveBeenCalledWith('Downloading update 0.6.0…');
    expect(bridge.called('plugin:updater|download_and_install')).toEqual([{ rid: 7 }]);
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
