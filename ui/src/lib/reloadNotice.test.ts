import { describe, expect, it } from 'vitest';
import { takeReloadedFlag } from './reloadNotice';

describe('takeReloadedFlag', () => {
  it.each([
    ['', false, ''],
    ['?reloaded=1', true, ''],
    ['?tab=2&reloaded=1', true, '?tab=2'],
    ['?reloaded=1&tab=2&reloaded=1', true, '?tab=2'],
    ['?tab=2', false, '?tab=2'],
    ['?notreloaded=1', false, '?notreloaded=1'],
  ])('%j: reloaded %j, left %j', (search, reloaded, left) => {
    expect(takeReloadedFlag(search)).toEqual({ reloaded, search: left });
  });
});
