import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { UpdateFlow } from './updateFlow';
import { NO_INSTALLER_ADDRESS } from './updateSettings';
import { compareVersions, formatProgress, installerFileName, progressWidth } from './versions';

describe('compareVersions', () => {
  it.each([
    ['0.6.0', '0.6.1', -1],
    ['0.6.1', '0.6.0', 1],
    ['0.6.0', '0.6', 0],
    ['0.6.0', '0.6.0.0', 0],
    ['0.10.0', '0.9.9', 1],
    ['1.0.0-beta', '1.0.0', 0],
    ['1.0.0', '1.0.1-rc', 0],
    ['0.6.0', '', 1],
    ['0.6.0', 'garbage', 1],
    ['', '', 0],
    ['2', '10', -1],
    ['1.2.3', '1.2.3', 0],
  ])('%j against %j: sign %i', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe('formatProgress and the bar', () => {
  it.each([
    [{ downloaded: 5_242_880, total: 10_485_760 }, '5.0 / 10.0 MB', '50.0%'],
    [{ downloaded: 0, total: 10_485_760 }, '0.0 / 10.0 MB', '0.0%'],
    [{ downloaded: 1_572_864, total: null }, '1.5 MB', null],
    [{ downloaded: 0, total: null }, '', null],
    [{ downloaded: 12_000_000, total: 10_485_760 }, '11.4 / 10.0 MB', '100.0%'],
    [{ downloaded: 1, total: 3 }, '0.0 / 0.0 MB', '33.3%'],
    [{ downloaded: 0, total: 0 }, '0.0 / 0.0 MB', '100.0%'],
  ])('%j reads %j, bar %j', (progress, text, width) => {
    expect(formatProgress(progress)).toBe(text);
    expect(progressWidth(progress)).toBe(width);
  });
});

describe('installer file name', () => {
  it.each([
    ['0.7.0', 'linux', 'Morvellance-0.7.0.AppImage'],
    [null, 'linux', 'Morvellance-update.AppImage'],
    ['0.7.0', 'windows', 'Morvellance-0.7.0-Setup.exe'],
  ])('%j on %s: %s', (version, platform, name) => {
    expect(installerFileName(version, platform)).toBe(name);
  });
});

describe('UpdateFlow', () => {
  let bridge: FakeBridge;
  const doc = (version: string, url: string) => ({ android: { version: '9.9.9', url: 'https://x/a.apk' }, desktop: { version, url } });
  const flowWithVersion = async (fallbackUrl = '') => {
    const flow = new UpdateFlow({ platform: 'linux', fallbackUrl });
    await flow.loadVersion();
    return flow;
  };

  beforeEach(() => {
    bridge = installFakeBridge({ 'plugin:app|version': () => '0.6.0' });
  });
  afterEach(() => bridge.uninstall());

  it.each([
    ['0.6.1', 'update-available'],
    ['0.6', 'up-to-date'],
    ['0.6.0.0', 'up-to-date'],
    ['0.5.9', 'up-to-date'],
    ['', 'up-to-date'],
  ])('a desktop entry of %j gives %s (the android entry is not read)', async (latest, state) => {
    bridge.handlers.fetch_version_info = () => doc(latest, 'https://u/x');
    const flow = await flowWithVersion();
    await flow.checkForUpdates();
    expect(flow.snapshot().updateState).toBe(state);
    expect(flow.snapshot().latestVersion).toBe(latest);
  });

  it('a failed check or a document without a desktop entry is "error"', async () => {
    const flow = await flowWithVersion();
    bridge.handlers.fetch_version_info = () => {
      throw 'Request failed: error sending request for url (https://u/version.json)';
    };
    await flow.checkForUpdates();
    expect(flow.snapshot().updateState).toBe('error');
    bridge.handlers.fetch_version_info = () => ({ android: { version: '1', url: '' } });
    await flow.checkForUpdates();
    expect(flow.snapshot().updateState).toBe('error');
  });

  it('checks nothing while the version is unknown, nor twice at once', async () => {
    bridge.handlers['plugin:app|version'] = () => {
      throw 'Command plugin:app|version not allowed by ACL';
    };
    const unknown = await flowWithVersion();
    await unknown.checkForUpdates();
    expect(unknown.snapshot()).toMatchObject({ version: null, updateState: 'idle' });
    expect(bridge.callsOf('fetch_version_info')).toHaveLength(0);

    bridge.handlers['plugin:app|version'] = () => '0.6.0';
    const flow = await flowWithVersion();
    const held = bridge.hold('fetch_version_info');
    const first = flow.checkForUpdates();
    await flow.checkForUpdates();
    expect(bridge.callsOf('fetch_version_info')).toHaveLength(1);
    held.resolve(doc('0.7.0', 'https://u/x'));
    await first;
    expect(flow.snapshot().updateState).toBe('update-available');
  });

  it('downloads from the entry address under the platform name, then installs the saved path', async () => {
    bridge.handlers.fetch_version_info = () => doc('0.7.0', 'https://u/Morvellance-0.7.0.AppImage');
    bridge.handlers.download_update = () => '/tmp/morv/Morvellance-0.7.0.AppImage';
    bridge.handlers.install_update = () => null;
    const flow = await flowWithVersion('https://fallback/x');
    await flow.checkForUpdates();
    await flow.downloadUpdate();
    expect(bridge.callsOf('download_update')).toEqual([
      { url: 'https://u/Morvellance-0.7.0.AppImage', filename: 'Morvellance-0.7.0.AppImage' },
    ]);
    expect(flow.snapshot().updateState).toBe('downloaded');
    await flow.installUpdate();
    expect(bridge.callsOf('install_update')).toEqual([{ path: '/tmp/morv/Morvellance-0.7.0.AppImage' }]);
    expect(flow.snapshot().updateState).toBe('downloaded');
  });

  it('an entry without an address uses the fallback; with no fallback it fails without a request', async () => {
    bridge.handlers.fetch_version_info = () => doc('0.7.0', '');
    bridge.handlers.download_update = () => '/tmp/x';
    const withFallback = await flowWithVersion('https://fallback/setup');
    await withFallback.checkForUpdates();
    await withFallback.downloadUpdate();
    expect(bridge.callsOf('download_update')).toEqual([{ url: 'https://fallback/setup', filename: 'Morvellance-0.7.0.AppImage' }]);

    const without = await flowWithVersion('');
    await without.checkForUpdates();
    await without.downloadUpdate();
    expect(without.snapshot()).toMatchObject({ updateState: 'download-error', downloadError: NO_INSTALLER_ADDRESS });
    expect(bridge.callsOf('download_update')).toHaveLength(1);
  });

  it('a failed download keeps its text; a retry starts over with the progress reset', async () => {
    bridge.handlers.fetch_version_info = () => doc('0.7.0', 'https://u/x');
    const flow = await flowWithVersion();
    await flow.checkForUpdates();
    const first = bridge.hold('download_update');
    const running = flow.downloadUpdate();
    await flow.downloadUpdate(); // ignored while one runs
    flow.onProgress({ downloaded: 262_144, total: 1_000_000 });
    expect(flow.snapshot().progress).toEqual({ downloaded: 262_144, total: 1_000_000 });
    first.reject('Size mismatch: got 900000, expected 1000000');
    await running;
    expect(bridge.callsOf('download_update')).toHaveLength(1);
    expect(flow.snapshot()).toMatchObject({ updateState: 'download-error', downloadError: 'Size mismatch: got 900000, expected 1000000' });

    bridge.handlers.download_update = () => '/tmp/x';
    const retry = bridge.hold('download_update');
    const again = flow.downloadUpdate();
    expect(flow.snapshot()).toMatchObject({ updateState: 'downloading', downloadError: null, progress: { downloaded: 0, total: null } });
    retry.resolve('/tmp/x');
    await again;
    expect(flow.snapshot().updateState).toBe('downloaded');
  });

  it('a failed launch is a download error with its text; without a saved path nothing is started', async () => {
    const flow = await flowWithVersion();
    await flow.installUpdate();
    expect(bridge.callsOf('install_update')).toHaveLength(0);

    bridge.handlers.fetch_version_info = () => doc('0.7.0', 'https://u/x');
    bridge.handlers.download_update = () => '/tmp/x';
    bridge.handlers.install_update = () => {
      throw 'Failed to launch installer: Permission denied (os error 13)';
    };
    await flow.checkForUpdates();
    await flow.downloadUpdate();
    await flow.installUpdate();
    expect(flow.snapshot()).toMatchObject({
      updateState: 'download-error',
      downloadError: 'Failed to launch installer: Permission denied (os error 13)',
    });
    flow.dismiss();
    expect(flow.snapshot()).toMatchObject({ updateState: 'idle', downloadError: null });
  });

  it.each([
    [{ downloaded: 5, total: null }, { downloaded: 5, total: null }],
    [{ downloaded: 5 }, { downloaded: 5, total: null }],
    [{ downloaded: 5, total: 9 }, { downloaded: 5, total: 9 }],
    [null, { downloaded: 0, total: null }],
    [{ downloaded: '5' }, { downloaded: 0, total: null }],
  ])('progress payload %j sets %j', async (payload, progress) => {
    const flow = await flowWithVersion();
    flow.onProgress(payload);
    expect(flow.snapshot().progress).toEqual(progress);
  });
});
