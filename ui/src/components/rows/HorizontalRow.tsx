// A titled row of cards that scrolls sideways: arrow buttons, and dragging with the mouse. A
// click that ends a drag is kept from the card, so dragging never opens a title.
import { useRef, type MouseEvent, type ReactNode } from 'react';

export interface HorizontalRowProps {
  title: string;
  children: ReactNode;
  onSeeAll?: () => void;
}

const ARROW_STEP_PX = 640;
const DRAG_THRESHOLD_PX = 4;

export default function HorizontalRow({ title, children, onSeeAll }: HorizontalRowProps) {
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<{ startX: number; startScroll: number; active: boolean; moved: boolean }>({
    startX: 0,
    startScroll: 0,
    active: false,
    moved: false,
  });

  const scrollBy = (dx: number) => track.current?.scrollBy({ left: dx, behavior: 'smooth' });

  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || !track.current) return;
    e.preventDefault();
    drag.current = { startX: e.clientX, startScroll: track.current.scrollLeft, active: true, moved: false };
  };
  const onMouseMove = (e: MouseEvent) => {
    const d = drag.current;
    if (!d.active || !track.current) return;
    const dx = e.clientX - d.startX;
    if (Math.abs(dx) > DRAG_THRESHOLD_PX) {
      d.moved = true;
      track.current.classList.add('is-dragging');
    }
    track.current.scrollLeft = d.startScroll - dx;
  };
  const endDrag = () => {
    drag.current.active = false;
    track.current?.classList.remove('is-dragging');
  };
  const onClickCapture = (e: MouseEvent) => {
    if (!drag.current.moved) return;
    e.stopPropagation();
    e.preventDefault();
    drag.current.moved = false;
  };

  return (
    <section className="h-row">
      <div className="h-row-header">
        <h2 className="h-row-title">{title}</h2>
        {onSeeAll && (
          <button type="button" className="see-all-btn" onClick={onSeeAll}>
            See all
          </button>
        )}
      </div>
      <div className="h-row-track">
        <button type="button" className="h-row-arrow left" aria-label="Scroll left" onClick={() => scrollBy(-ARROW_STEP_PX)}>
          ‹
        </button>
        <div
          className="h-row-items"
          ref={track}
          onMouseDown={onMouseDown}
          onMouseMove={onMouseMove}
          onMouseUp={endDrag}
          onMouseLeave={endDrag}
          onClickCapture={onClickCapture}
        >
          {children}
        </div>
        <button type="button" className="h-row-arrow right" aria-label="Scroll right" onClick={() => scrollBy(ARROW_STEP_PX)}>
          ›
        </button>
      </div>
    </section>
  );
}
