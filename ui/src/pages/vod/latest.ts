// Drops answers that arrive after the user moved on: each new request takes a ticket, and only
// the holder of the newest ticket may apply its answer.
export class Latest {
  private current = 0;

  // Starts a new request; every earlier ticket stops being current.
  next(): number {
    return ++this.current;
  }

  isCurrent(ticket: number): boolean {
    return ticket === this.current;
  }

  // Makes every ticket handed out so far stale (the page left, the detail closed).
  drop(): void {
    this.current++;
  }
}
