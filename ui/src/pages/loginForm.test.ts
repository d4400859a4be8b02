import { describe, expect, it } from 'vitest';
import { loginRequest, type LoginFields } from './loginForm';

const fields = (f: Partial<LoginFields>): LoginFields => ({ name: '', url: '', username: '', password: '', mac: '', ...f });

describe('sign-in request', () => {
  it.each([
    ['xtream: everything trimmed, the password too', 'xtream', { name: ' Home ', url: ' http://x:80 ', username: ' u ', password: ' p w ' },
      { action: 'addXtream', args: ['Home', 'http://x:80', 'u', 'p w'] }],
    ['xtream: an empty name becomes My Playlist', 'xtream', { name: '   ', url: 'http://x', username: 'u', password: 'p' },
      { action: 'addXtream', args: ['My Playlist', 'http://x', 'u', 'p'] }],
    ['xtream: a password of blanks', 'xtream', { url: 'http://x', username: 'u', password: '   ' }, { error: 'Please fill in all fields' }],
    ['xtream: no address', 'xtream', { username: 'u', password: 'p' }, { error: 'Please fill in all fields' }],
    ['xtream: no user name', 'xtream', { url: 'http://x', password: 'p' }, { error: 'Please fill in all fields' }],
    ['m3u: user name and password typed on the other tab are not sent', 'm3u', { url: ' http://m/list.m3u ', username: 'u', password: 'p', mac: 'm' },
      { action: 'addM3u', args: ['My Playlist', 'http://m/list.m3u'] }],
    ['m3u: no address', 'm3u', { url: ' ', username: 'u' }, { error: 'Please enter a URL' }],
    ['stalker: trimmed address and MAC', 'stalker', { name: 'P', url: ' http://portal ', mac: ' 00:1A:79:00:00:01 ' },
      { action: 'addStalker', args: ['P', 'http://portal', '00:1A:79:00:00:01'] }],
    ['stalker: no MAC', 'stalker', { url: 'http://portal', mac: ' ' }, { error: 'Please fill in all fields' }],
    ['stalker: no address', 'stalker', { mac: 'm' }, { error: 'Please fill in all fields' }],
  ] as const)('%s', (_name, type, given, expected) => {
    expect(loginRequest(type, fields(given))).toEqual(expected);
  });
});
