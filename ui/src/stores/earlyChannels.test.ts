import { describe, expect, it } from 'vitest';
import type { ProgrammeGuide } from './compactGuide';
import { EarlyChannels } from './earlyChannels';
import type { EpgProgramme } from './types';

const prog = (channel_id: string, title: string): EpgProgramme => ({ channel_id, title, start: '2026-01-15T14:00:00+00:00', stop: '2026-01-15T15:00:00+00:00' });

// An EarlyChannels whose look-ups wait until the test answers them.
function setup() {
  const asked: { id: string; answer(list: unknown): Promise<void>; fail(): Promise<void> }[] = [];
  const published: (ProgrammeGuide | null)[] = [];
  const early = new EarlyChannels(
    (id) =>
      new Promise((resolve, reject) => {
        const settle = async (f: () => void) => {
          f();
          // Lets the look-up's own handlers run.
          for (let i = 0; i < 5; i++) await Promise.resolve();
        };
        asked.push({ id, answer: (list) => settle(() => resolve(list as EpgProgramme[])), fail: () => settle(() => reject('no')) });
      }),
    (guide) => published.push(guide),
  );
  const titles = (id: string) => early.current?.list(id)?.map((p) => p.title);
  return { early, asked, published, titles };
}

describe('channels looked up while an answer is grouped', () => {
  it('looks nothing up while no answer is grouped', () => {
    const { early, asked, published } = setup();
    early.want(['a']);
    expect(asked).toEqual([]);
    expect(early.current).toBeNull();
    expect(published).toEqual([]);
  });

  it('shows each channel looked up while an answer is grouped, asks each once, and lets go when it is merged', async () => {
    const { early, asked, titles } = setup();
    early.begin();
    expect(early.current?.size).toBe(0);
    early.want(['a', 'b']);
    early.want(['a', 'b', 'c']);
    expect(asked.map((x) => x.id)).toEqual(['a', 'b', 'c']);
    await asked[0]!.answer([prog('a', 'A now')]);
    expect(titles('a')).toEqual(['A now']);
    // A channel the backend holds nothing for, and a failed look-up, show nothing.
    await asked[1]!.answer([]);
    await asked[2]!.fail();
    expect(early.current?.channel('b')).toBeNull();
    expect(early.current?.channel('c')).toBeNull();
    early.end();
    expect(early.current).toBeNull();
    early.want(['a']);
    expect(asked).toHaveLength(3);
  });

  it('keeps the channels until the last of several answers is merged', async () => {
    const { early, asked, titles } = setup();
    early.begin();
    early.begin();
    early.want(['a']);
    await asked[0]!.answer([prog('a', 'A')]);
    early.end();
    expect(titles('a')).toEqual(['A']);
    early.end();
    expect(early.current).toBeNull();
  });

  it('drops answers that arrive after the answer was merged or the sources changed', async () => {
    const { early, asked, titles } = setup();
    early.begin();
    early.want(['a']);
    early.end();
    await asked[0]!.answer([prog('a', 'late')]);
    expect(early.current).toBeNull();

    early.begin();
    early.want(['a']);
    early.forget();
    await asked[1]!.answer([prog('a', 'from a removed source')]);
    expect(early.current?.channel('a')).toBeNull();
    // After a removal the channels in view are asked again.
    early.want(['a']);
    expect(asked).toHaveLength(3);
    await asked[2]!.answer([prog('a', 'kept')]);
    expect(titles('a')).toEqual(['kept']);
  });

  it('ignores an answer that is not a list of programmes of the channel', async () => {
    const { early, asked } = setup();
    early.begin();
    early.want(['a', 'b', 'c']);
    await asked[0]!.answer({ not: 'a list' });
    await asked[1]!.answer([prog('other', 'of another channel')]);
    await asked[2]!.answer([null]);
    expect(early.current?.size).toBe(0);
  });
});
