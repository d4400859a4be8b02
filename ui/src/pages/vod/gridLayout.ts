// Sizes of the category grid's cards.

// How many cards of the given width fit across, with the gap between them; at least one.
export function gridColumns(width: number, cardWidth: number, gap: number): number {
  if (!(width > 0) || !(cardWidth > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (cardWidth + Math.max(0, gap))));
}

// The poster row card's width: 15 % of the window's width, between 180 and 295 px.
export function rowCardWidth(windowWidth: number): number {
  const w = Number.isFinite(windowWidth) ? windowWidth * 0.15 : 180;
  return Math.round(Math.min(295, Math.max(180, w)));
}
