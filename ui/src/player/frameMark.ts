// The frame mark: a 2-pixel square in the page's top-left corner whose colour names the last box
// the page sent for a native picture. The program holds a picture's move until the page frame it
// is about to show carries that box's number, so picture and page change in the same frame. A
// redraw request from the web engine does not tell which frame it is for: one laid out before a
// resize can still be on its way when the new box arrives.
//
// The colour is the title bar's own dark violet with the number (0-63) in the two lowest bits of
// each channel, so the square does not show. While an element is full screen the square lives in
// it: the engine draws the full-screen element above everything else.
import './frameMark.css';

export const MARK_ATTRIBUTE = 'data-frame-mark';
// The base colour; its channels' two lowest bits are clear. The program reads the same values.
export const MARK_BASE = [0x10, 0x08, 0x24] as const;
export const MARK_NUMBERS = 64;

let number = 0;
let mark: HTMLElement | null = null;

export function markColour(n: number): string {
  const v = ((n % MARK_NUMBERS) + MARK_NUMBERS) % MARK_NUMBERS;
  return `rgb(${MARK_BASE[0] | (v >> 4)}, ${MARK_BASE[1] | ((v >> 2) & 3)}, ${MARK_BASE[2] | (v & 3)})`;
}

// Puts the mark in the page with its present number; the program shows it from the start, so the
// first box finds frames with a mark to tell old from new by.
export function placeFrameMark(): void {
  if (typeof document === 'undefined' || !document.body) return;
  if (!mark) {
    mark = document.createElement('div');
    mark.setAttribute(MARK_ATTRIBUTE, '');
    mark.setAttribute('aria-hidden', 'true');
    // In and out of full screen with the element that goes there (it may leave the page at once).
    document.addEventListener('fullscreenchange', placeFrameMark);
  }
  const home = document.fullscreenElement ?? document.body;
  if (mark.parentNode !== home) home.appendChild(mark);
  mark.style.backgroundColor = markColour(number);
}

// Called as a box is sent: the frame that lays the box out shows the new number too. Answers the
// number to send with the box.
export function nextFrameMark(): number {
  number = (number + 1) % MARK_NUMBERS;
  placeFrameMark();
  return number;
}
