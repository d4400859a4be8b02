import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { initialResumeState, useResumeStore } from './useResumeStore';
import type { ResumeEntry } from './types';

const entry = (key: string, updated_at: number): ResumeEntry => ({
  key,
  position_sec: 10,
  duration_sec: 100,
  title: key,
  stream_url: `http://s/${key}`,
  updated_at,
});
const store = () => useResumeStore.getState();
let bridge: FakeBridge;

beforeEach(() => {
  useResumeStore.setState(initialResumeState);
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe('useResumeStore', () => {
  it('sorts newest first and keeps the backend order among equal times', async () => {
    bridge.handlers.list_resume_entries = () => [entry('a', 5), entry('b', 9), entry('c', 5), entry('d', 7), entry('e', 5)];
    await store().loadResumeEntries();
    expect(store().entries.map((e) => e.key)).toEqual(['b', 'd', 'a', 'c', 'e']);
  });

  it('keeps what it held when the list cannot be read, without rejecting', async () => {
    useResumeStore.setState({ entries: [entry('x', 1)] });
    await expect(store().loadResumeEntries()).resolves.toBeUndefined();
    expect(store().entries.map((e) => e.key)).toEqual(['x']);
  });

  it('clears one entry by key after the command answered, and passes failures on', async () => {
    useResumeStore.setState({ entries: [entry('a', 2), entry('b', 1)] });
    bridge.handlers.clear_resume_position = () => null;
    await store().clearEntry('a');
    expect(bridge.callsOf('clear_resume_position')).toEqual([{ key: 'a' }]);
    expect(store().entries.map((e) => e.key)).toEqual(['b']);
    bridge.handlers.clear_resume_position = () => {
      throw 'no';
    };
    await expect(store().clearEntry('b')).rejects.toBe('no');
    expect(store().entries.map((e) => e.key)).toEqual(['b']);
  });
});
