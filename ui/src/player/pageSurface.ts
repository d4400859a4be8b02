// The page's side of a native picture: the element where it shows, followed as the page lays out,
// and the see-through hole the picture shows through.
//
// The native surface lies under the whole web view, so the element and every element it sits in
// (up to the document itself) must paint nothing there. Their own backgrounds are set aside while
// a picture is placed in them, and given back when the last one leaves. They are marked as holes
// too, so that one of them shown full screen gets no backdrop: the web engine paints a black one
// behind a full-screen element, over everything under the page.
import { NO_RECT, sameRect, type Rect } from './nativeLive';
import './pageSurface.css';

const HOLE_ATTRIBUTE = 'data-picture-hole';

export function elementRect(el: Element): Rect {
  if (!el.isConnected) return NO_RECT;
  const box = el.getBoundingClientRect();
  // Edges rounded, so two neighbours meet without a gap or an overlap.
  const left = Math.round(box.left);
  const top = Math.round(box.top);
  const width = Math.max(0, Math.round(box.right) - left);
  const height = Math.max(0, Math.round(box.bottom) - top);
  return width > 0 && height > 0 ? { x: left, y: top, width, height } : NO_RECT;
}

// While the layout may be moving (a fold sliding, a transition), the rectangle is read every
// frame until it has stood still for this many frames.
const STILL_FRAMES = 12;
// A slow look in case something moved the element without any event we hear.
const SAFETY_CHECK_MS = 500;
const LAYOUT_EVENTS = ['transitionrun', 'transitionend', 'transitioncancel', 'animationstart', 'animationend', 'fullscreenchange'];

// Tells onRect the element's rectangle whenever it changes: size changes, scrolling of any
// ancestor, window resizes, fullscreen, transitions and animations of the page.
export class RectWatcher {
  private last: Rect | null = null;
  private frame: number | null = null;
  private still = 0;
  private readonly resize: ResizeObserver | null;
  private readonly safety: ReturnType<typeof setInterval>;
  private readonly kick = () => {
    this.sample();
    this.watchFrames();
  };

  constructor(
    private readonly el: Element,
    private readonly onRect: (rect: Rect) => void,
  ) {
    this.resize = typeof ResizeObserver === 'function' ? new ResizeObserver(this.kick) : null;
    this.resize?.observe(el);
    this.resize?.observe(document.documentElement);
    window.addEventListener('resize', this.kick);
    window.addEventListener('scroll', this.kick, { capture: true, passive: true });
    for (const e of LAYOUT_EVENTS) document.addEventListener(e, this.kick, true);
    this.safety = setInterval(() => this.sample(), SAFETY_CHECK_MS);
    this.sample();
    this.watchFrames();
  }

  stop(): void {
    this.resize?.disconnect();
    window.removeEventListener('resize', this.kick);
    window.removeEventListener('scroll', this.kick, { capture: true });
    for (const e of LAYOUT_EVENTS) document.removeEventListener(e, this.kick, true);
    clearInterval(this.safety);
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  private sample(): boolean {
    const rect = elementRect(this.el);
    if (this.last && sameRect(this.last, rect)) return false;
    this.last = rect;
    this.onRect(rect);
    return true;
  }

  private watchFrames(): void {
    this.still = 0;
    if (this.frame !== null) return;
    const step = () => {
      this.frame = null;
      if (this.sample()) this.still = 0;
      else this.still += 1;
      if (this.still < STILL_FRAMES) this.frame = requestAnimationFrame(step);
    };
    this.frame = requestAnimationFrame(step);
  }
}

// Elements made see-through, with how many pictures need each and what their own style said.
const holes = new Map<HTMLElement, { count: number; background: string }>();

function chain(el: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (let e: HTMLElement | null = el; e; e = e.parentElement) out.push(e);
  return out;
}

// Makes the element and all it sits in paint nothing; the answer gives them back.
export function seeThrough(el: HTMLElement): () => void {
  const elements = chain(el);
  for (const e of elements) {
    const hole = holes.get(e);
    if (hole) hole.count += 1;
    else {
      holes.set(e, { count: 1, background: e.style.background });
      e.style.background = 'transparent';
      e.setAttribute(HOLE_ATTRIBUTE, '');
    }
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    for (const e of elements) {
      const hole = holes.get(e);
      if (!hole) continue;
      hole.count -= 1;
      if (hole.count > 0) continue;
      holes.delete(e);
      e.style.background = hole.background;
      e.removeAttribute(HOLE_ATTRIBUTE);
    }
  };
}
