// Guide times: the backend writes programme times as YYYY-MM-DDThh:mm:ss+hh:mm; a source that gave
// fewer digits reaches the page as its own text. Only the full form is a point in time here, so a
// programme with a short or foreign time text is never taken as current.
import type { EpgProgramme } from './types';

const GUIDE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(?:(Z)|([+-])(\d{2}):?(\d{2}))$/;

// Milliseconds since the epoch, or null when the text is not a full date-time with its zone.
export function parseGuideTime(text: string): number | null {
  const m = GUIDE_TIME.exec(text);
  if (!m) return null;
  const [, y, mo, d, h, mi, s, zulu, sign, oh, om] = m;
  const month = Number(mo);
  const day = Number(d);
  const hour = Number(h);
  const minute = Number(mi);
  const second = Number(s);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return null;
  let offsetMin = 0;
  if (!zulu) {
    const offH = Number(oh);
    const offM = Number(om);
    if (offH > 23 || offM > 59) return null;
    offsetMin = (offH * 60 + offM) * (sign === '-' ? -1 : 1);
  }
  const utc = Date.UTC(Number(y), month - 1, day, hour, minute, second);
  return utc - offsetMin * 60_000;
}

export interface NowAndNext {
  now: EpgProgramme | null;
  next: EpgProgramme | null;
}

// The programme on air at nowMs and the first one starting at or after its end, both in list order.
export function nowAndNext(list: readonly EpgProgramme[], nowMs: number): NowAndNext {
  let now: EpgProgramme | null = null;
  let nowStop = 0;
  for (const p of list) {
    const start = parseGuideTime(p.start);
    const stop = parseGuideTime(p.stop);
    if (start === null || stop === null) continue;
    if (start <= nowMs && stop > nowMs) {
      now = p;
      nowStop = stop;
      break;
    }
  }
  if (!now) return { now: null, next: null };
  const next =
    list.find((p) => {
      const start = parseGuideTime(p.start);
      return start !== null && start >= nowStop;
    }) ?? null;
  return { now, next };
}
