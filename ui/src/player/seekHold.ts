// The position the player page shows after a seek of the native player.
//
// libmpv answers the properties question with the old position until its play loop has taken the
// seek up, and a question already on its way answers from before the seek: shown as they come,
// the bar would jump back to the old position and reach the target only a poll later. The target
// is shown from the press until the player reports a position near it, or for at most HOLD_MS
// (a seek the stream refused then shows where the player really is).
export const HOLD_MS = 3_000;
// A position this far before the target, up to LEAD_S after it, is the seek arrived (the stream
// plays on from the target while the question travels).
const BEFORE_S = 1.5;
const LEAD_S = 4;

export class SeekHold {
  private target: number | null = null;
  private since = 0;

  hold(target: number, now: number): void {
    this.target = target;
    this.since = now;
  }

  // The position to show for one the player reported at `now`.
  shown(reported: number, now: number): number {
    const target = this.target;
    if (target === null) return reported;
    const arrived = reported >= target - BEFORE_S && reported <= target + LEAD_S;
    if (arrived || now - this.since >= HOLD_MS) {
      this.target = null;
      return reported;
    }
    return target;
  }
}
