// The rows in view while a guide answer is still being grouped. Grouping a million programmes by
// channel takes the page a few hundred milliseconds, yet the first screen needs only the couple
// of dozen channels in view, and the backend already holds each channel's list (it answered the
// page from it). So while any decoded answer waits to be merged, a channel in view that the
// guide does not list yet is looked up on its own (get_epg_for_channel) and shown from that
// answer; once every pending answer is merged, the guide itself answers and these go.
//
// Each channel is asked for once per such stretch; an answer that comes after the stretch ended,
// or after it was cut short (a source removed), changes nothing.
import { ProgrammeGuide } from './compactGuide';
import type { EpgProgramme } from './types';

export type LookUp = (channelId: string) => Promise<readonly EpgProgramme[]>;

export class EarlyChannels {
  private pending = 0;
  private era = 0;
  private readonly asked = new Set<string>();
  // null when no answer is waiting: nothing is looked up then.
  private guide: ProgrammeGuide | null = null;

  constructor(
    private readonly lookUp: LookUp,
    // Told the channels looked up so far (a new guide on each change), null once none are wanted.
    private readonly publish: (early: ProgrammeGuide | null) => void,
  ) {}

  get current(): ProgrammeGuide | null {
    return this.guide;
  }

  // A decoded answer is being grouped.
  begin(): void {
    if (this.pending++ === 0) this.show(ProgrammeGuide.empty);
  }

  // An answer begun is merged (or dropped); the last one ends the stretch.
  end(): void {
    if (this.pending === 0) return;
    if (--this.pending === 0) this.reset(null);
  }

  // What was looked up no longer holds (a source was removed); channels in view are asked again.
  forget(): void {
    if (this.pending > 0) this.reset(ProgrammeGuide.empty);
  }

  // Channels in view that the guide does not list yet.
  want(ids: Iterable<string>): void {
    if (this.pending === 0) return;
    for (const id of ids) {
      if (this.asked.has(id)) continue;
      this.asked.add(id);
      const era = this.era;
      this.lookUp(id)
        .then((list) => {
          if (era !== this.era || this.guide === null || !Array.isArray(list) || list.length === 0) return;
          const channel = ProgrammeGuide.of(list).channel(id);
          if (channel) this.show(this.guide.merged({ channels: [channel] }));
        })
        .catch(() => {
          // The grouped answer shows the channel a moment later.
        });
    }
  }

  private reset(guide: ProgrammeGuide | null): void {
    this.era++;
    this.asked.clear();
    this.show(guide);
  }

  private show(guide: ProgrammeGuide | null): void {
    this.guide = guide;
    this.publish(guide);
  }
}
