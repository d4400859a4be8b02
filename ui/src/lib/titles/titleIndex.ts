// Finding catalogue items whose titles match a given title without walking the catalogue.
//
// Every item is listed under its whole normalised title (exact), under every key of its title
// (all) and under the key of its title that fewest items share (rarest). For a title t and an
// item m that match, either t is the shorter and every key of t is a key of m, so m is listed
// under t's rarest key in `all`; or m is the shorter and every key of m is a key of t, so m's
// rarest key is one of t's keys. Items and titles without keys are rare and are tried in full.
import { formsMatch, matchKeys, type MatchForm } from './titlesMatch';

export class TitleIndex {
  private readonly exact = new Map<string, number[]>();
  private readonly all = new Map<string, number[]>();
  private readonly rarest = new Map<string, number[]>();
  private readonly keyless: number[] = [];
  private readonly keys: string[][];

  // forms[i]: the match form of item i (null: the item never matches).
  constructor(private readonly forms: ReadonlyArray<MatchForm | null>) {
    this.keys = new Array(forms.length);
  }

  // Building, in three passes the caller may run a slice at a time: listItem over every i, then
  // chooseRarest over every i.
  listItem(i: number): void {
    const form = this.forms[i];
    const keys = form ? matchKeys(form) : [];
    this.keys[i] = keys;
    if (!form) return;
    push(this.exact, form.norm, i);
    if (keys.length === 0) this.keyless.push(i);
    for (const k of new Set(keys)) push(this.all, k, i);
  }

  chooseRarest(i: number): void {
    const keys = this.keys[i];
    if (!keys || keys.length === 0) return;
    let best = keys[0]!;
    let bestCount = this.all.get(best)?.length ?? 0;
    for (const k of keys) {
      const c = this.all.get(k)?.length ?? 0;
      if (c < bestCount) {
        best = k;
        bestCount = c;
      }
    }
    push(this.rarest, best, i);
  }

  // The first item in list order, not taken and accepted, whose title matches form.
  firstMatch(form: MatchForm, accept: (i: number) => boolean): number | null {
    const ok = (i: number) => accept(i) && formsMatch(this.forms[i]!, form);
    // An exact hit bounds the search: only items before it can still come first.
    let limit = Number.POSITIVE_INFINITY;
    for (const i of this.exact.get(form.norm) ?? []) {
      if (accept(i)) {
        limit = i;
        break;
      }
    }
    const candidates = new Set<number>(this.keyless);
    const keys = matchKeys(form);
    if (keys.length === 0) {
      for (let i = 0; i < this.forms.length && i < limit; i++) if (this.forms[i]) candidates.add(i);
    } else {
      let rare: number[] | undefined;
      for (const k of keys) {
        const list = this.all.get(k);
        if (!list) {
          rare = [];
          break;
        }
        if (!rare || list.length < rare.length) rare = list;
      }
      for (const i of rare ?? []) candidates.add(i);
      for (const k of keys) for (const i of this.rarest.get(k) ?? []) candidates.add(i);
    }
    let best = limit;
    for (const i of candidates) if (i < best && this.forms[i] && ok(i)) best = i;
    return Number.isFinite(best) ? best : null;
  }
}

function push(map: Map<string, number[]>, key: string, i: number): void {
  const list = map.get(key);
  if (list) list.push(i);
  else map.set(key, [i]);
}
