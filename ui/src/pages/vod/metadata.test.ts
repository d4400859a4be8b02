import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import { omdbKey, percentEncode, trailerUrl } from './metadata';

const storage = (value: string | null) => ({ getItem: () => value });

describe('OMDb key', () => {
  let bridge: ReturnType<typeof installFakeBridge> | null = null;
  afterEach(() => bridge?.uninstall());

  it.each([
    ['the stored credential', () => 'stored', 'local', 'stored'],
    ['an empty credential falls back to local storage', () => '', 'local', 'local'],
    ['a missing credential falls back to local storage', () => null, 'local', 'local'],
    ['a refused credential falls back to local storage', () => { throw 'No credential found'; }, 'local', 'local'],
    ['neither', () => { throw 'No credential found'; }, null, null],
    ['an empty local value', () => null, '', null],
  ])('%s', async (_, answer, local, expected) => {
    bridge = installFakeBridge({ get_credential: answer });
    expect(await omdbKey(storage(local))).toBe(expected);
    expect(bridge.callsOf('get_credential')).toEqual([{ key: 'omdb_api_key' }]);
  });
});

describe('trailer address', () => {
  it.each([
    ['dQw4w9WgXcQ', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ'],
    ['a b&c=d#e', 'https://www.youtube.com/watch?v=a%20b%26c%3Dd%23e'],
    ["x!'()*~._-", 'https://www.youtube.com/watch?v=x%21%27%28%29%2A~._-'],
    ['é/?', 'https://www.youtube.com/watch?v=%C3%A9%2F%3F'],
    ['\ud800x', 'https://www.youtube.com/watch?v=%EF%BF%BDx'],
  ])('key %j opens %j', (key, url) => expect(trailerUrl(key)).toBe(url));

  it('takes the site from its setting', () => {
    expect(trailerUrl('k', 'http://127.0.0.1:8080//')).toBe('http://127.0.0.1:8080/watch?v=k');
    expect(percentEncode('')).toBe('');
  });
});
